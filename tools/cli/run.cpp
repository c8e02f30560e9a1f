#include "tools/cli/run.h"

#include <optional>
#include <set>
#include <system_error>

#include "picture/facility.h"
#include "tools/cli/analysis.h"
#include "tools/cli/convert.h"
#include "tools/cli/options.h"
#include "tools/cli/output.h"
#include "tools/cli/spectrogram.h"

namespace tessaro::cli {
namespace {

namespace fs = std::filesystem;

class ProgressBar : public RowObserver {
 public:
  ProgressBar(std::ostream& err, bool enabled) : err_(err), enabled_(enabled) {}

  void Start(const std::string& label, int rows) {
    label_ = label;
    rows_ = rows;
    shown_ = -1;
    Draw(0);
  }
  void RowFinished(int q) override { Draw(rows_ - q); }
  void Clear() {
    if (!enabled_ || !visible_) return;
    err_ << "\r\033[K" << std::flush;
    visible_ = false;
  }

 private:
  void Draw(int done) {
    if (!enabled_ || rows_ <= 0) return;
    const int width = 30;
    const int filled = done * width / rows_;
    const int percent = done * 100 / rows_;
    if (percent == shown_) return;
    shown_ = percent;
    err_ << "\r" << label_ << " [" << std::string(filled, '#') << std::string(width - filled, ' ')
         << "] " << percent << "%\033[K" << std::flush;
    visible_ = true;
  }

  std::ostream& err_;
  bool enabled_;
  bool visible_ = false;
  std::string label_;
  int rows_ = 0;
  int shown_ = -1;
};

// The largest image of an icon file, the deepest among equals.
std::optional<int> LargestIcon(const std::vector<IconEntry>& entries, Rgb&) {
  if (entries.empty()) return std::nullopt;
  int best = 0;
  for (int i = 1; i < static_cast<int>(entries.size()); ++i) {
    const IconEntry& e = entries[i];
    const IconEntry& b = entries[best];
    const long area = static_cast<long>(e.width) * e.height;
    const long bestArea = static_cast<long>(b.width) * b.height;
    if (area > bestArea || (area == bestArea && e.bits > b.bits)) best = i;
  }
  return best;
}

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  return fs::equivalent(a, b, ec) && !ec;
}

// A name that two pictures of one run would share.
std::string Key(const std::string& path) {
  std::error_code ec;
  const fs::path p = fs::weakly_canonical(path, ec);
  return ec ? path : p.string();
}

}  // namespace

int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
           const Environment& env) {
  Options options;
  std::optional<fs::path> outputDir;
  try {
    options = ParseArguments(args);
    if (options.help) {
      out << HelpText();
      return ExitOk;
    }
    if (options.version) {
      out << VersionText();
      return ExitOk;
    }
    if (options.output) {
      std::error_code ec;
      if (options.output->ends_with('/') || fs::is_directory(*options.output, ec)) {
        if (!fs::is_directory(*options.output, ec))
          throw UsageError("-o " + *options.output + ": no such directory");
        outputDir = fs::path(*options.output);
      } else if (options.pictures.size() > 1) {
        throw UsageError("-o " + *options.output + " names one file, but " +
                         std::to_string(options.pictures.size()) +
                         " pictures were given; give a directory");
      }
    }
  } catch (const UsageError& e) {
    err << "tessaro-cli: " << e.what() << "\nTry 'tessaro-cli --help' for more information.\n";
    return ExitUsage;
  }
  if (options.json) options.report = true;

  const Settings settings = MakeSettings(options);
  for (const std::string& note : settings.notes) err << "tessaro-cli: note: " << note << "\n";

  PictureFacility facility;
  if (!env.pluginDir.empty()) facility.RegisterPlugins(env.pluginDir);

  ProgressBar bar(err, env.progress);
  std::set<std::string> written;  // files this run made, so none replaces another
  int failures = 0;
  const size_t count = options.pictures.size();
  for (size_t i = 0; i < count; ++i) {
    const std::string& picture = options.pictures[i];
    try {
      std::string wave;
      if (options.output && !outputDir)
        wave = *options.output;
      else
        wave = ((outputDir ? *outputDir : fs::path(picture).parent_path()) / WaveNameFor(picture))
                   .string();
      std::optional<std::string> spectrogram;
      if (options.spectrogram)
        spectrogram = count > 1 ? WithStemInserted(*options.spectrogram, StemOf(picture))
                                : *options.spectrogram;

      for (const std::string* target : {&wave, spectrogram ? &*spectrogram : nullptr}) {
        if (!target) continue;
        if (SameFile(*target, picture))
          throw ConversionError("will not replace the picture itself with " + *target);
        if (written.contains(Key(*target)))
          throw ConversionError(*target + " was already made from another picture of this run");
      }

      Picture source;
      try {
        source = facility.Read(picture, LargestIcon);
      } catch (const ReadCancelled&) {
        throw ConversionError("the icon file holds no image to read");
      }

      std::string label = picture;
      if (count > 1)
        label = "[" + std::to_string(i + 1) + "/" + std::to_string(count) + "] " + label;
      // The row count is known only once the picture is fitted.
      struct Rows : RowObserver {
        ProgressBar& bar;
        const std::string& label;
        bool started = false;
        Rows(ProgressBar& b, const std::string& l) : bar(b), label(l) {}
        void RowStarted(int q) override {
          if (!started) bar.Start(label, q + 1);
          started = true;
        }
        void RowFinished(int q) override { bar.RowFinished(q); }
      } rows(bar, label);

      const Conversion c = ConvertPicture(source, settings, &rows);
      WriteWaveFile(wave, c.samples);
      written.insert(Key(wave));
      if (spectrogram) {
        const SpectrogramLayout layout =
            LayoutSpectrogram(c.lowFreq, c.highFreq, c.carriers, c.picHeight);
        WritePng(*spectrogram, RenderSpectrogram(c.samples, layout, !c.params.Inverted));
        written.insert(Key(*spectrogram));
      }
      bar.Clear();
      if (!c.readiness.ready())
        err << "tessaro-cli: " << picture << ": converted although "
            << ReadinessMessage(c.readiness, c.greyMin, c.greyMax) << "\n";
      if (options.report) {
        const SoundFigures figures = MeasureSound(c.samples);
        out << (options.json ? ReportJson(picture, wave, c, figures)
                             : ReportLine(picture, wave, c, figures))
            << "\n"
            << std::flush;
      }
    } catch (const std::exception& e) {
      bar.Clear();
      ++failures;
      err << "tessaro-cli: " << picture << ": " << e.what() << "\n";
      if (options.json) out << ErrorJson(picture, e.what()) << "\n" << std::flush;
    }
  }
  return failures ? ExitSomeFailed : ExitOk;
}

}  // namespace tessaro::cli
