// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/cli/analyse.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "convert/names.h"
#include "core/params.h"
#include "tools/cli/options.h"
#include "tools/cli/output.h"
#include "tools/cli/run.h"
#include "waterfall/recording.h"
#include "waterfall/recover.h"
#include "waterfall/sound_picture.h"

namespace tessaro::cli {
namespace {

namespace fs = std::filesystem;
using namespace waterfall;

// Compares the last four characters without regard to case, so "Rec.PNG" passes; a name shorter
// than four characters fails at once, while ".png" alone passes.
bool EndsWithPng(const std::string& name) {
  if (name.size() < 4) return false;
  std::string end = name.substr(name.size() - 4);
  std::transform(end.begin(), end.end(), end.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return end == ".png";
}

// The parsed command line: recover picks RecoverPicture over AnalyseRecording, picture holds the
// --analyse settings (its from and to are also read by --recover), and an empty output means the
// picture goes beside the recording.
struct AnalysisOptions {
  bool recover = false;
  std::string recording;
  std::optional<std::string> output;
  AnalysisSettings picture;
  RecoverSettings settings;
};

// The whole text must be the number: from_chars must stop at the end, so "12abc" stops at 'a' and
// is refused, as are empty text and infinities or NaN; from_chars also refuses a leading '+' or
// space.
std::optional<double> ParseNumber(const std::string& text) {
  double v = 0;
  const char* end = text.data() + text.size();
  const auto [at, ec] = std::from_chars(text.data(), end, v);
  if (text.empty() || ec != std::errc() || at != end || !std::isfinite(v)) return std::nullopt;
  return v;
}

// Any finite value from 0 up is accepted here; no upper bound is checked in this function.
double ParseHz(const std::string& name, const std::string& text) {
  const auto v = ParseNumber(text);
  if (!v || *v < 0) throw UsageError(name + ": '" + text + "' is not a frequency in Hz");
  return *v;
}

// Seconds, or minutes and seconds as 1:23 (or hours too, 1:02:03).
double ParseSeconds(const std::string& name, const std::string& text) {
  // Each colon-separated part is added to sixty times the total so far: "1:02:03" gives 1, then
  // 62, then 3723 s. Parts may be fractional ("1:30.5" is 90.5) and are not held under 60 ("1:90"
  // is 150); an empty part, as in "1:", is refused.
  double total = 0;
  size_t at = 0;
  for (;;) {
    const size_t colon = text.find(':', at);
    const auto part = ParseNumber(text.substr(at, colon - at));
    if (!part || *part < 0) throw UsageError(name + ": '" + text + "' is not a time (90 or 1:30)");
    total = total * 60 + *part;
    if (colon == std::string::npos) return total;
    at = colon + 1;
  }
}

// The value is given in the user's units, so the range is the parameter's range times scale and
// must be whole and a multiple of scale. With a scale of 10, "1505" is refused because 1505 % 10
// is 5. The value returned is not divided back by scale.
int32_t ParseSetting(const std::string& name, const std::string& text, Param p, int scale) {
  const ParamRange r = RangeOf(p);
  const auto v = ParseNumber(text);
  if (!v || *v != std::floor(*v) || *v < r.min * scale || *v > r.max * scale ||
      static_cast<int64_t>(*v) % scale != 0)
    throw UsageError(name + ": '" + text + "' is not one of " + std::to_string(r.min * scale) +
                     ".." + std::to_string(r.max * scale) +
                     (scale > 1 ? " in steps of " + std::to_string(scale) : std::string()));
  return static_cast<int32_t>(*v);
}

// Options may come in any order, so the ones tied to one mode are gathered in pictureOnly and
// recoverOnly and checked against the mode only after the loop.
AnalysisOptions Parse(const std::vector<std::string>& args) {
  AnalysisOptions o;
  bool modeGiven = false;
  std::vector<std::string> pictureOnly, recoverOnly;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::optional<std::string> inlineValue;
    // "--name=value" is split here, so value() gives the inline text and flag() can refuse it;
    // "-oFILE" is split the same way below.
    if (name.starts_with("--")) {
      if (const size_t eq = name.find('='); eq != std::string::npos) {
        inlineValue = name.substr(eq + 1);
        name = name.substr(0, eq);
      }
    } else if (name.size() > 2 && name.starts_with("-o")) {
      inlineValue = name.substr(2);
      name = "-o";
    } else if (name != "-o") {
      throw UsageError("'" + name + "': give the recording with --analyse or --recover");
    }
    // Without an inline value this takes the next argument and advances i, so the loop skips it;
    // that argument is taken even if it starts with "--".
    const auto value = [&]() -> std::string {
      if (inlineValue) return *inlineValue;
      if (i + 1 >= args.size()) throw UsageError(name + " needs a value");
      return args[++i];
    };
    const auto flag = [&] {
      if (inlineValue) throw UsageError(name + " takes no value");
    };
    // Only one recording and mode may be given; "--analyze" is accepted as another spelling.
    if (name == "--analyse" || name == "--analyze" || name == "--recover") {
      if (modeGiven) throw UsageError("give one recording, with --analyse or --recover");
      modeGiven = true;
      o.recover = name == "--recover";
      o.recording = value();
      if (o.recording.empty()) throw UsageError(name + " needs a recording");
    } else if (name == "-o" || name == "--output") {
      o.output = value();
      if (o.output->empty()) throw UsageError(name + " needs a value");
    } else if (name == "--layout") {
      const std::string v = value();
      if (v != "waterfall" && v != "spectrogram")
        throw UsageError("--layout: '" + v + "' is not waterfall or spectrogram");
      o.picture.layout = v == "waterfall" ? PictureLayout::Waterfall : PictureLayout::Spectrogram;
      pictureOnly.push_back(name);
    } else if (name == "--scale") {
      const std::string v = value();
      if (v != "linear" && v != "log")
        throw UsageError("--scale: '" + v + "' is not linear or log");
      o.picture.axis = v == "log" ? FrequencyAxis::Log : FrequencyAxis::Linear;
      pictureOnly.push_back(name);
    } else if (name == "--low") {
      o.picture.low = ParseHz(name, value());
      pictureOnly.push_back(name);
    } else if (name == "--high") {
      o.picture.high = ParseHz(name, value());
      pictureOnly.push_back(name);
    } else if (name == "--from") {
      o.picture.from = ParseSeconds(name, value());
    } else if (name == "--to") {
      o.picture.to = ParseSeconds(name, value());
    } else if (name == "--size") {
      const std::string v = value();
      // Splits "1024x768" at the first x or X; with no x the height is missing and the value is
      // refused. Each side must be whole and between 1 and 30000.
      const size_t x = v.find_first_of("xX");
      const auto w = ParseNumber(v.substr(0, x)),
                 h = x == std::string::npos ? std::nullopt : ParseNumber(v.substr(x + 1));
      if (!w || !h || *w < 1 || *h < 1 || *w != std::floor(*w) || *h != std::floor(*h) ||
          *w > 30000 || *h > 30000)
        throw UsageError("--size: '" + v + "' is not WIDTHxHEIGHT (1024x768), each 1..30000");
      o.picture.width = static_cast<int>(*w);
      o.picture.height = static_cast<int>(*h);
      pictureOnly.push_back(name);
    } else if (name == "--range") {
      const std::string v = value();
      // Splits "-90..-10" at the first ".."; the minus sign is read by ParseNumber, and the floor
      // must be strictly below the peak.
      const size_t dots = v.find("..");
      const auto a = ParseNumber(v.substr(0, dots)),
                 b = dots == std::string::npos ? std::nullopt : ParseNumber(v.substr(dots + 2));
      if (!a || !b || *a >= *b)
        throw UsageError("--range: '" + v + "' is not FLOOR..PEAK in dB (-90..-10)");
      o.picture.floorDb = *a;
      o.picture.peakDb = *b;
      pictureOnly.push_back(name);
    } else if (name == "--palette") {
      const std::string v = value();
      // "gray" is accepted as another spelling of "grey".
      if (v != "grey" && v != "gray" && v != "waterfall")
        throw UsageError("--palette: '" + v + "' is not grey or waterfall");
      o.picture.colours = v == "waterfall" ? PictureColours::Waterfall : PictureColours::Grey;
      pictureOnly.push_back(name);
    } else if (name == "--channels") {
      const std::string v = value();
      if (v != "mix" && v != "each") throw UsageError("--channels: '" + v + "' is not mix or each");
      o.picture.eachChannel = v == "each";
      pictureOnly.push_back(name);
    } else if (name == "--bare") {
      flag();
      o.picture.axes = false;
      pictureOnly.push_back(name);
    } else if (name == "--center") {
      o.settings.centerHz = ParseSetting(name, value(), Param::Center10Hz, 10);
      recoverOnly.push_back(name);
    } else if (name == "--bandwidth") {
      o.settings.bandwidthHz = ParseSetting(name, value(), Param::Bandwidth10Hz, 10);
      recoverOnly.push_back(name);
    } else if (name == "--delta-f") {
      o.settings.deltaF = ParseSetting(name, value(), Param::DeltaF, 1);
      recoverOnly.push_back(name);
    } else if (name == "--duration") {
      o.settings.durationS = ParseSetting(name, value(), Param::Duration, 1);
      recoverOnly.push_back(name);
    } else if (name == "--rows") {
      const auto v = ParseNumber(value());
      // The bound is MaxRows, the most rows a recovered picture may have.
      if (!v || *v != std::floor(*v) || *v < 1 || *v > MaxRows)
        throw UsageError("--rows: give the picture's height, 1.." + std::to_string(MaxRows));
      o.settings.rows = static_cast<int32_t>(*v);
      recoverOnly.push_back(name);
    } else if (name == "--lsb") {
      flag();
      o.settings.lsb = true;
      recoverOnly.push_back(name);
    } else {
      throw UsageError("unknown option '" + name + "' (with --analyse or --recover)");
    }
  }
  // Only the first mismatched option is named in the message.
  if (o.recover && !pictureOnly.empty())
    throw UsageError(pictureOnly.front() +
                     " is for --analyse; --recover draws one pixel a "
                     "carrier and a row, in grey");
  if (!o.recover && !recoverOnly.empty())
    throw UsageError(recoverOnly.front() + " is for --recover");
  // With --channels each, every channel gets its own file, named by inserting the channel into the
  // output name, which standard output cannot take.
  if (o.output == StandardOutput && o.picture.eachChannel)
    throw UsageError("--channels each writes a picture per channel; give -o a file name");
  // Standard output is exempt from the .png check; any other -o must end in .png.
  if (o.output && *o.output != StandardOutput && !EndsWithPng(*o.output))
    throw UsageError("-o " + *o.output + ": the picture is a PNG file; give a name ending in .png");
  return o;
}

// Formats with a fixed number of decimals: Fixed(4410.0 / 44100 * 1000, 1) gives "100.0".
std::string Fixed(double v, int digits) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", digits, v);
  return text;
}

// The PNG is written through the file that WriteFileAtomically hands to the callback.
void WritePicture(const std::string& path, const ShadeImage& image,
                  const std::array<PaletteColour, 256>& colours) {
  WriteFileAtomically(path, [&](std::FILE* f) { WritePng(f, image, colours); });
}

}  // namespace

// Scans arguments up to the first "--", after which nothing is read as an option; the first mode
// option, bare or with "=", decides.
bool AsksForAnalysis(const std::vector<std::string>& args) {
  for (const std::string& a : args) {
    if (a == "--") return false;
    if (a == "--analyse" || a == "--analyze" || a == "--recover" || a.starts_with("--analyse=") ||
        a.starts_with("--analyze=") || a.starts_with("--recover="))
      return true;
  }
  return false;
}

// Parse errors return ExitUsage with the help hint. Without -o the picture is named from the
// recording's folder, StemOf the recording and ".png". The error_code form of fs::equivalent does
// not throw when a path does not exist yet; it then gives false.
int RunAnalysis(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  AnalysisOptions o;
  std::string output;
  try {
    o = Parse(args);
    output = o.output
                 ? *o.output
                 : (fs::path(o.recording).parent_path() / (StemOf(o.recording) + ".png")).string();
    std::error_code ec;
    if (output != StandardOutput && fs::equivalent(output, o.recording, ec))
      throw UsageError("the picture " + output + " would replace the recording");
  } catch (const UsageError& e) {
    err << "tessaro-cli: " << e.what() << "\nTry 'tessaro-cli --help' for more information.\n";
    return ExitUsage;
  }
  // Said before the recording is read through, not after.
  if (const auto why = Unwritable(output)) {
    err << "tessaro-cli: cannot write " << output << ": " << *why << "\n";
    return ExitSomeFailed;
  }
  // A picture on standard output leaves the report to standard error.
  std::ostream& said = output == StandardOutput ? err : out;
  try {
    Recording recording(o.recording);
    if (o.recover) {
      // A negative --to means the whole recording. The span must run forwards and end within the
      // recording, with 1e-9 s of slack for rounding.
      const double to = o.picture.to < 0 ? recording.seconds() : o.picture.to;
      // As --analyse says it (a span backwards was read to the end, one
      // past the end said to be too short).
      if (!(o.picture.from < to && to <= recording.seconds() + 1e-9)) {
        char span[96];
        std::snprintf(span, sizeof span, "the span %g..%g s is not inside this recording's 0..%g s",
                      o.picture.from, to, recording.seconds());
        throw std::runtime_error(span);
      }
      // Half a second of slack over MaxRecoverSeconds lets a span given in whole seconds through.
      if (to - o.picture.from > MaxRecoverSeconds + 0.5)
        throw std::runtime_error(TooLongToRecover(to - o.picture.from) +
                                 ": give the stretch that holds it with --from and --to");
      // A length of -1 asks ReadMixed for everything from --from onwards; otherwise the length is
      // to minus from.
      const std::vector<float> samples = ReadMixed(
          recording, o.picture.from, o.picture.to < 0 ? -1 : o.picture.to - o.picture.from);
      const RecoveredPicture p = RecoverPicture(samples, recording.rate(), o.settings);
      // One pixel for each carrier and row, drawn in grey.
      WritePicture(output, ShadeImage{p.width, p.height, p.grey}, GreyPalette());
      said << o.recording << " -> " << output << ": " << p.width << " carriers x " << p.height
           << " rows, carriers " << Fixed(p.carrierHz.front(), 1) << ".."
           << Fixed(p.carrierHz.back(), 1) << " Hz";
      // The tuning offset is reported only when centre, bandwidth or delta-f was given as a
      // non-zero setting.
      if (o.settings.centerHz || o.settings.bandwidthHz || o.settings.deltaF)
        said << ", tuned " << (p.offsetHz >= 0 ? "+" : "") << Fixed(p.offsetHz, 1) << " Hz off";
      // For example, 4410 samples a row at 44100 Hz is 100.0 ms a row. startSeconds counts from
      // the start of the samples read, so --from is added to give a time in the recording.
      said << ", " << Fixed(p.samplesPerRow / recording.rate() * 1000, 1) << " ms a row from "
           << Fixed(p.startSeconds + o.picture.from, 3) << " s\n";
      // The warning goes to the error stream whether or not the picture went to standard output.
      if (!p.rowsSure)
        err << "tessaro-cli: " << o.recording << ": the " << p.height
            << " rows are a guess (their crossfades hardly show, as in a picture of slow changes "
               "or a noisy recording): if the picture looks wrong, give its height with --rows "
               "N\n";
      return ExitOk;
    }
    const std::vector<AnalysedPicture> pictures = AnalyseRecording(recording, o.picture);
    // Shaped again only for the report's band, span, transform size and bin width; it needs only
    // the settings, the rate and the frame count.
    const AnalysisShape s = ShapeAnalysis(o.picture, recording.rate(), recording.frames());
    for (const AnalysedPicture& p : pictures) {
      // A mixed picture has no channel name and keeps the output name; for each channel the
      // channel's name is inserted into that name.
      const std::string path = p.channel.empty() || output == StandardOutput
                                   ? output
                                   : WithStemInserted(output, p.channel);
      WritePicture(path, p.image, ColoursOf(o.picture.colours));
      said << o.recording << (p.channel.empty() ? "" : " (" + p.channel + ")") << " -> " << path
           << ": " << p.image.width << " x " << p.image.height << ", " << Fixed(s.low, 0) << ".."
           << Fixed(s.high, 0) << " Hz, " << Fixed(s.from, 2) << ".."
           << Fixed(s.from + s.seconds, 2) << " s, " << s.fftSize << "-point FFT ("
           << Fixed(s.binHz, 2) << " Hz), " << Fixed(p.floorDb, 1) << ".." << Fixed(p.peakDb, 1)
           << " dB\n";
    }
    return ExitOk;
  } catch (const std::exception& e) {
    err << "tessaro-cli: " << o.recording << ": " << e.what() << "\n";
    return ExitSomeFailed;
  }
}

// The help for --analyse and --recover.
std::string AnalysisHelpText() {
  return R"(
The way back (a recording to a picture):
  tessaro-cli --analyse REC [-o PICTURE.png] [options]
  tessaro-cli --recover REC [-o PICTURE.png] [settings]
  REC is a WAV (any rate, 8..32-bit or float), FLAC or OGG file, mono or
  stereo; the picture goes beside it as REC's name with .png unless -o.
  --analyse REC          draw any recording as a waterfall or spectrogram
  --layout waterfall|spectrogram
                         frequency across and the newest line at the top
                         (waterfall, the default), or time across and low
                         frequencies at the bottom (spectrogram)
  --scale linear|log     the frequency axis [linear]; log starts at 20 Hz
                         (at a thousandth of the top when that is lower)
                         unless --low above 0 says otherwise
  --low HZ, --high HZ    the band drawn [0 .. half the rate]
  --from T, --to T       the span drawn, in seconds or as 1:23 [all]
  --size WxH             the picture's size without the scales; without it,
                         one pixel per bin (a transform of about 5 Hz bins)
                         and per frame (a quarter transform apart)
  --range FLOOR..PEAK    brightness from FLOOR (black) to PEAK (white) in dB
                         of full scale; without it, from the recording's
                         noise floor (the level a tenth of the picture stays
                         under) to its peak
  --palette grey|waterfall
                         grey, or the colours of --spectrogram [waterfall]
  --channels mix|each    one picture of the channels mixed [mix], or one per
                         channel (PICTURE-left.png, PICTURE-right.png)
  --bare                 no scales beside the picture (for a picture to be
                         turned back into sound)
  --recover REC          find a picture made by Tessaro in REC and draw it
                         in grey, one pixel per carrier and row: the band by
                         its carriers, the rows by the rhythm of their
                         crossfades, a receiver tuned up to 50 Hz off
                         corrected. --center, --bandwidth, --delta-f and
                         --duration, when given, are the settings it was
                         made with; without them a sound of whole seconds
                         is taken for one of that duration. --rows N gives
                         the picture's height where rows shorter than the
                         true ones would fit the sound too (a picture with
                         large even areas, or rows under 0.1 s); it is
                         said when the rows found are a guess. --lsb
                         mirrors it back as the sender's --lsb did: the
                         sound alone cannot tell (a mirrored picture makes
                         the same kind of sound).
)";
}

}  // namespace tessaro::cli
