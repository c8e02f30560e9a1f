// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/cli/options.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <sstream>

#include "convert/shaping.h"
#include "core/headroom.h"
#include "picture/levels.h"
#include "tools/cli/analyse.h"
#include "tools/cli/report.h"

namespace tessaro::cli {
namespace {

// A whole decimal number, nothing before or after it.
template <typename T>
std::optional<T> ParseWhole(const std::string& text) {
  T value{};
  const char* first = text.data();
  const char* last = text.data() + text.size();
  // from_chars accepts no leading plus, so one is skipped here. A lone "+" then leaves nothing to
  // read and is refused, as are "" and "12x".
  if (first != last && *first == '+') ++first;
  auto [end, ec] = std::from_chars(first, last, value);
  // Leftover text counts as failure. Since from_chars skips no whitespace either, " 5" and "5 "
  // are both refused.
  if (first == last || ec != std::errc() || end != last) return std::nullopt;
  return value;
}

// One integer option as ParseInRange sees it. The limits are checked after parsing, and step must
// divide every accepted value.
struct IntOption {
  const char* name;
  int32_t min;
  int32_t max;
  int32_t step;      // 10 for the options in hertz that the sliders move in 10 Hz
  const char* unit;  // for the range in messages
};

int32_t ParseInRange(const IntOption& o, const std::string& text) {
  // Parsed as 64-bit, so a value far beyond the 32-bit range is reported as out of range. Only
  // text past the 64-bit range, or text that is no number, is called "not a whole number".
  const auto value = ParseWhole<int64_t>(text);
  const std::string range = std::to_string(o.min) + ".." + std::to_string(o.max) + o.unit;
  if (!value)
    throw UsageError(std::string(o.name) + ": '" + text + "' is not a whole number (" + range +
                     ")");
  // The range is tested before the step. For a 10 Hz option, 1505 within the range fails only the
  // step test, while a value above the maximum fails the range test first. The range message
  // mentions steps only when step is above 1.
  if (*value < o.min || *value > o.max)
    throw UsageError(std::string(o.name) + ": " + text + " is out of range (" + range +
                     (o.step > 1 ? ", in steps of " + std::to_string(o.step) : std::string()) +
                     ")");
  if (*value % o.step != 0)
    throw UsageError(std::string(o.name) + ": " + text + " is not a multiple of " +
                     std::to_string(o.step) + " (" + range + ", in steps of " +
                     std::to_string(o.step) + ")");
  // The checks above keep the value within min..max, both int32, so the cast keeps it unchanged.
  return static_cast<int32_t>(*value);
}

// The sliders' options take their ranges from the parameter model; the ones
// in hertz move in the sliders' 10 Hz steps.
IntOption OptionFor(Param p) {
  // The model's ranges are in its own units. Centre and bandwidth are counts of 10 Hz, so their
  // limits are scaled by 10 here, and ParseArguments divides the parsed hertz by 10 again.
  const ParamRange r = RangeOf(p);
  switch (p) {
    case Param::Center10Hz:
      return {"--center", r.min * 10, r.max * 10, 10, " Hz"};
    case Param::Bandwidth10Hz:
      return {"--bandwidth", r.min * 10, r.max * 10, 10, " Hz"};
    case Param::DeltaF:
      return {"--delta-f", r.min, r.max, 1, " Hz"};
    case Param::Duration:
      return {"--duration", r.min, r.max, 1, " s"};
    case Param::Contrast:
      return {"--contrast", r.min, r.max, 1, ""};
    case Param::Brightness:
      return {"--brightness", r.min, r.max, 1, ""};
    case Param::Inverted:
      break;  // a flag, --inverted
  }
  // Inverted, a flag, falls through to an option with no name and the range 0..0.
  return {"", 0, 0, 1, ""};
}

int32_t ParseOption(Param p, const std::string& text) {
  // Ties each slider option's check to the model's range. A changed range in the model changes
  // both the check and the help text.
  return ParseInRange(OptionFor(p), text);
}

// "1300..1700 in steps of 10 [1500]": an option's range, step and default.
std::string RangeText(Param p, bool withDefault = true) {
  const IntOption o = OptionFor(p);
  std::string text = std::to_string(o.min) + ".." + std::to_string(o.max);
  if (o.step > 1) text += " in steps of " + std::to_string(o.step);
  if (withDefault) {
    // The default is read through the model's Value from a freshly built ConversionParameters. The
    // model needs a mutable copy and a state of its own, hence copy and unused.
    const ConversionParameters defaults;
    ConversionParameters copy = defaults;
    SharedState unused;
    const int32_t value = ParameterModel(copy, unused).Value(p);
    // Multiplying by step puts a 10 Hz option's default in hertz, like the range before it.
    text += " [" + std::to_string(o.step > 1 ? value * o.step : value) + "]";
  }
  return text;
}

Rgb ParseColour(const std::string& text) {
  // Only the exact lowercase words are names. Anything else must be "#" and six hex digits, in
  // either letter case.
  if (text == "black") return Rgb{0, 0, 0};
  if (text == "white") return Rgb{255, 255, 255};
  auto hex = [](char c) {
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                  : -1;
  };
  // The length and every digit are checked before any byte is built, so byte never meets hex's -1.
  bool ok = text.size() == 7 && text[0] == '#';
  for (size_t i = 1; ok && i < 7; ++i) ok = hex(text[i]) >= 0;
  if (!ok) throw UsageError("--background: '" + text + "' is not black, white or #rrggbb");
  auto byte = [&](size_t at) {
    // Two digits make one byte, so "#ff8000" gives red 255, green 128 and blue 0.
    return static_cast<uint8_t>(hex(text[at]) * 16 + hex(text[at + 1]));
  };
  return Rgb{byte(1), byte(3), byte(5)};
}

// The sending options given without --play, in the order checked.
void CheckSendingOptions(const Options& o, const std::vector<std::string>& given) {
  // Without --play, the first sending option given, in command-line order, is the one named in the
  // error.
  if (!o.play && !given.empty()) throw UsageError(given.front() + " needs --play");
  if (!o.play) return;
  const send::RigSettings& rig = o.sending.rig;
  // Whether --rig was given comes from the list of options seen. A port counts as given when its
  // text is not empty.
  const bool rigGiven = std::find(given.begin(), given.end(), "--rig") != given.end();
  const bool portGiven = !rig.port.empty();
  // ParseArguments sets ptt to Cat by default only when --rig was given. This rule therefore fires
  // only for an explicit --ptt cat or data without --rig.
  if ((rig.ptt == send::PttMethod::Cat || rig.ptt == send::PttMethod::Data) && !rigGiven)
    throw UsageError("--ptt " + std::string(send::PttName(rig.ptt)) +
                     " needs --rig MODEL (rigctl -l lists the model numbers)");
  // Setting the frequency or the mode needs --rig whatever the keying. --frequency is named when
  // both are given.
  if ((rig.frequencyHz || rig.mode) && !rigGiven)
    throw UsageError(std::string(rig.frequencyHz ? "--frequency" : "--mode") +
                     " needs --rig MODEL: the rig is set through Hamlib");
  // A PTT port is accepted only with cm108 keying.
  if (!rig.pttPort.empty() && rig.ptt != send::PttMethod::Cm108)
    throw UsageError("--ptt-port is for --ptt cm108 (the interface's /dev/hidrawN)");
  // RTS and DTR key through the serial line itself, so they need --rig-port but not --rig.
  if ((rig.ptt == send::PttMethod::Rts || rig.ptt == send::PttMethod::Dtr) && !portGiven)
    throw UsageError("--ptt " + std::string(send::PttName(rig.ptt)) +
                     " needs --rig-port with the serial line, such as /dev/ttyUSB0");
  // With nothing keyed, a rig or port is refused unless the run gives it something else to do: a
  // frequency, a mode or a preset.
  if (rig.ptt == send::PttMethod::None && (rigGiven || portGiven) && !rig.frequencyHz &&
      !rig.mode && !o.preset)
    throw UsageError(
        "--ptt none keys nothing (the transmitter's VOX does); leave out --rig and "
        "--rig-port");
  // Checked last, after every keying rule, so a keying conflict is reported first.
  if (o.noSave && o.output) throw UsageError("--no-save writes no WAV file; leave out -o");
}

}  // namespace

std::string ColourText(Rgb c) {
  // Puts the three channel bytes into one string and passes it to Hex to spell out after "#".
  return "#" +
         Hex(std::string{static_cast<char>(c.r), static_cast<char>(c.g), static_cast<char>(c.b)});
}

Options ParseArguments(std::span<const std::string> args) {
  Options o;
  // Once "--" is seen, every later argument is a picture, even one starting with a dash.
  bool onlyPictures = false;
  // Kept by name and in order, so CheckSendingOptions can find --rig and report the first option
  // that lacks --play.
  std::vector<std::string> sendingGiven;  // options that only --play uses
  // Held aside and applied after the loop, because its default depends on whether --rig appears
  // anywhere on the line, before or after --ptt.
  std::optional<send::PttMethod> ptt;
  // --cw-id itself is not listed. Only the options that depend on it are, so they can be refused
  // when no call was given.
  std::vector<std::string> cwGiven;  // options that only --cw-id uses
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Any argument not starting with a dash, including a lone "-", is a picture name.
    if (onlyPictures || arg.size() < 2 || arg[0] != '-') {
      o.pictures.push_back(arg);
      continue;
    }
    if (arg == "--") {
      onlyPictures = true;
      continue;
    }

    // "--name=value" and "--name value" are the same; "-o value" too.
    std::string name = arg;
    std::optional<std::string> inlineValue;
    // Only double-dash options split at "=". A single-dash -oFILE carries its value glued on, and
    // any other single-dash word is looked up whole.
    if (arg.starts_with("--")) {
      if (const size_t eq = arg.find('='); eq != std::string::npos) {
        name = arg.substr(0, eq);
        inlineValue = arg.substr(eq + 1);
      }
    } else if (arg.size() > 2 && arg[1] == 'o') {
      name = "-o";
      inlineValue = arg.substr(2);
    }
    // Returns the glued value if there is one. Otherwise it consumes the next argument whatever it
    // looks like, so "-o --json" names an output file called --json.
    auto value = [&]() -> std::string {
      if (inlineValue) return *inlineValue;
      if (i + 1 >= args.size()) throw UsageError(name + " needs a value");
      return args[++i];
    };
    // A flag refuses a glued value, so --json=yes is an error rather than a silent flag.
    auto flag = [&](bool& target) {
      if (inlineValue) throw UsageError(name + " takes no value");
      target = true;
    };

    // The preset's own options, which the canvas refuses.
    static const char* const presetOnly[] = {
        "--center",   "--bandwidth", "--delta-f",     "--duration", "--contrast", "--brightness",
        "--inverted", "--seed",      "--text",        "--caption",  "--lsb",      "--play",
        "--no-save",  "--cw-id",     "--cw-id-first", "--cw-wpm",   "--cw-tone",  "--preset"};
    // Every preset-only option given is recorded in order, whatever its value. The canvas checks
    // after the loop report the first one.
    if (std::find(std::begin(presetOnly), std::end(presetOnly), name) != std::end(presetOnly))
      o.presetOnly.push_back(name);
    // The whole text must be a single finite number within lowest..highest. Trailing text,
    // overflow, inf and nan are refused. Every option read through number marks the run as a
    // canvas run, including --gamma, --db, --at and --gain.
    auto number = [&](double lowest, double highest, const char* unit) {
      const std::string text = value();
      char* end = nullptr;
      // errno is cleared first, so an ERANGE left over from an earlier call is not taken as this
      // call's.
      errno = 0;
      const double v = std::strtod(text.c_str(), &end);
      if (text.empty() || *end != '\0' || errno != 0 || !std::isfinite(v) || v < lowest ||
          v > highest) {
        std::ostringstream range;
        range << lowest << ".." << highest << unit;
        throw UsageError(name + ": '" + text + "' is not a number in " + range.str());
      }
      o.canvas.given = true;
      return v;
    };
    // Returns the index of the word that matched. Callers map 0 and 1 to a choice, or cast the
    // index to an enum whose enumerators must follow the list's order.
    auto word = [&](std::initializer_list<const char*> words) {
      const std::string text = value();
      std::string list;
      for (size_t k = 0; k < words.size(); ++k) {
        if (text == words.begin()[k]) {
          o.canvas.given = true;
          return static_cast<int>(k);
        }
        // Builds the list as "a, b or c": for three words, k = 0 adds "a", k = 1 adds ", b" and k
        // = 2 adds " or c".
        list += (k ? (k + 1 == words.size() ? " or " : ", ") : "") + std::string(words.begin()[k]);
      }
      throw UsageError(name + ": '" + text + "' is not " + list);
    };

    // ParseInRange does not mark the canvas, so --rate and --bands-per-octave set given
    // themselves.
    if (name == "--rate") {
      o.canvas.rate = static_cast<int32_t>(
          ParseInRange({"--rate", CanvasMinRate, CanvasMaxRate, 1, " Hz"}, value()));
      o.canvas.given = true;
    } else if (name == "--low") {
      // The band edges are bounded here only by half the highest rate, whatever --rate says.
      o.canvas.low = number(0, CanvasMaxRate / 2, " Hz");
    } else if (name == "--high") {
      o.canvas.high = number(0, CanvasMaxRate / 2, " Hz");
    } else if (name == "--scale") {
      // Index 1, "log", selects Log, and "linear" selects Linear.
      o.canvas.scale = word({"linear", "log"}) ? CanvasScale::Log : CanvasScale::Linear;
    } else if (name == "--bands-per-octave") {
      o.canvas.bandsPerOctave =
          ParseInRange({"--bands-per-octave", 1, CanvasMaxBandsPerOctave, 1, ""}, value());
      o.canvas.given = true;
    } else if (name == "--length") {
      // --length and --pps are each accepted here. Giving both is refused after the loop.
      o.canvas.length = number(0.001, CanvasMaxSeconds, " s");
    } else if (name == "--pps") {
      o.canvas.pps = number(0.001, CanvasMaxRate, "");
    } else if (name == "--layout") {
      o.canvas.layout =
          word({"waterfall", "spectrogram"}) ? CanvasLayout::Spectrogram : CanvasLayout::Waterfall;
    } else if (name == "--fit") {
      // The word's index is cast straight to CanvasFit, so the list must keep the enum's order.
      o.canvas.fit = static_cast<CanvasFit>(word({"nearest", "area", "lanczos"}));
    } else if (name == "--format") {
      // As with --fit, the index is cast to SoundFileType, so the list's order must match that
      // enum's.
      o.canvas.format = static_cast<SoundFileType>(word({"wav16", "wav24", "float", "flac"}));
    } else if (name == "--gamma") {
      o.canvas.gamma = number(0.1, 10, "");
    } else if (name == "--db") {
      o.canvas.dbRange = number(1, 140, " dB");
    } else if (name == "--mix") {
      // Any non-empty or empty text is taken as the track's name. Nothing about it is checked here
      // beyond marking the canvas.
      o.canvas.mix = value();
      o.canvas.given = true;
    } else if (name == "--at") {
      // Seconds, or minutes:seconds as a player shows a time.
      std::string text = value();
      double minutes = 0;
      // With a colon, the part before it must be a whole number of minutes no greater than the
      // longest canvas. The test !(minutes >= 0) also refuses nan.
      if (const size_t colon = text.find(':'); colon != std::string::npos) {
        const std::string head = text.substr(0, colon);
        char* end = nullptr;
        minutes = std::strtod(head.c_str(), &end);
        if (head.empty() || *end != '\0' || !(minutes >= 0) || minutes > CanvasMaxSeconds / 60 ||
            std::floor(minutes) != minutes)
          throw UsageError("--at: '" + text + "' is not SECONDS or MINUTES:SECONDS");
        // The seconds part is put back into inlineValue, so number reads it instead of taking a
        // new argument. "1:23" thus gives 60 + 23 = 83 s.
        inlineValue = text.substr(colon + 1);
      } else {
        inlineValue = text;
      }
      // After a minute count above zero, the seconds must stay below 60. The call to number also
      // marks the run as a canvas run.
      const double seconds = number(0, minutes > 0 ? 59.999999 : CanvasMaxSeconds, " s");
      o.canvas.at = minutes * 60 + seconds;
      o.canvas.atGiven = true;
    } else if (name == "--gain") {
      o.canvas.gainDb = number(-120, 40, " dB");
      // The Given flags record that --at or --gain was set, so the checks after the loop can
      // require --mix for them.
      o.canvas.gainGiven = true;
    } else if (name == "--stereo") {
      flag(o.canvas.stereo);
      o.canvas.given = true;
    } else if (name == "--right") {
      o.canvas.right = value();
      // An empty name, as from --right=, is refused like a missing one. -o, --spectrogram, --text,
      // --caption and the sending names below follow the same rule.
      if (o.canvas.right->empty()) throw UsageError(name + " needs a value");
      o.canvas.given = true;
    } else if (name == "-h" || name == "--help") {
      flag(o.help);
    } else if (name == "--version") {
      flag(o.version);
    } else if (name == "-o" || name == "--output") {
      o.output = value();
      if (o.output->empty()) throw UsageError(name + " needs a value");
    } else if (name == "--center") {
      // The hertz value is checked against the 10 Hz steps, then divided by 10 into the model's
      // unit. Each use appends a move, and MakeSettings applies the moves in this order.
      o.frequencyMoves.push_back({Param::Center10Hz, ParseOption(Param::Center10Hz, value()) / 10});
    } else if (name == "--bandwidth") {
      o.frequencyMoves.push_back(
          {Param::Bandwidth10Hz, ParseOption(Param::Bandwidth10Hz, value()) / 10});
    } else if (name == "--delta-f") {
      // Delta-f and duration keep only the last value given. MakeSettings assigns them before any
      // frequency move.
      o.deltaF = ParseOption(Param::DeltaF, value());
    } else if (name == "--duration") {
      o.duration = ParseOption(Param::Duration, value());
    } else if (name == "--contrast") {
      o.contrast = ParseOption(Param::Contrast, value());
    } else if (name == "--brightness") {
      o.brightness = ParseOption(Param::Brightness, value());
    } else if (name == "--inverted") {
      flag(o.inverted);
    } else if (name == "--seed") {
      const std::string text = value();
      // from_chars would read "-1" as an error for unsigned, but check anyway.
      const auto seed = text.starts_with('-') ? std::nullopt : ParseWhole<uint64_t>(text);
      if (!seed)
        throw UsageError("--seed: '" + text + "' is not a whole number (0.." +
                         std::to_string(std::numeric_limits<uint64_t>::max()) + ")");
      o.seed = seed;
    } else if (name == "--force") {
      flag(o.force);
    } else if (name == "--report") {
      flag(o.report);
    } else if (name == "--json") {
      flag(o.json);
    } else if (name == "--spectrogram") {
      o.spectrogram = value();
      if (o.spectrogram->empty()) throw UsageError(name + " needs a value");
    } else if (name == "--text") {
      o.text = value();
      if (o.text->empty()) throw UsageError(name + " needs a value");
    } else if (name == "--caption") {
      o.caption = value();
      if (o.caption->empty()) throw UsageError(name + " needs a value");
    } else if (name == "--lsb") {
      flag(o.lsb);
    } else if (name == "--background") {
      // ParseColour throws its own usage error for anything it cannot read.
      o.background = ParseColour(value());
    } else if (name == "--play") {
      flag(o.play);
    } else if (name == "--list-devices") {
      flag(o.listDevices);
    } else if (name == "--no-save") {
      // --no-save is listed with the sending options, so it too needs --play.
      flag(o.noSave);
      sendingGiven.push_back(name);
    } else if (name == "--device") {
      o.sending.device = value();
      if (o.sending.device.empty()) throw UsageError(name + " needs a value");
      sendingGiven.push_back(name);
    } else if (name == "--level") {
      o.sending.levelDb =
          ParseInRange({"--level", send::MinLevelDb, send::MaxLevelDb, 1, " dB"}, value());
      sendingGiven.push_back(name);
    } else if (name == "--rig") {
      o.sending.rig.model = ParseInRange({"--rig", 1, send::MaxRigModel, 1, ""}, value());
      sendingGiven.push_back(name);
    } else if (name == "--rig-port") {
      o.sending.rig.port = value();
      if (o.sending.rig.port.empty()) throw UsageError(name + " needs a value");
      sendingGiven.push_back(name);
    } else if (name == "--ptt") {
      const std::string text = value();
      // The parsed method waits in ptt until the loop ends. An unknown word is refused here.
      ptt = send::ParsePtt(text);
      if (!ptt) throw UsageError("--ptt: '" + text + "' is not cat, data, rts, dtr, cm108 or none");
      sendingGiven.push_back(name);
    } else if (name == "--ptt-port") {
      o.sending.rig.pttPort = value();
      if (o.sending.rig.pttPort.empty()) throw UsageError(name + " needs a value");
      sendingGiven.push_back(name);
    } else if (name == "--rig-speed") {
      o.sending.rig.serialSpeed =
          ParseInRange({"--rig-speed", 1, send::MaxSerialSpeed, 1, " baud"}, value());
      sendingGiven.push_back(name);
    } else if (name == "--rig-conf") {
      const std::string text = value();
      try {
        // Pairs are appended, so repeated --rig-conf options add up. ParseConf's invalid_argument
        // becomes a usage error carrying its text.
        for (auto& pair : send::ParseConf(text)) o.sending.rig.conf.push_back(std::move(pair));
      } catch (const std::invalid_argument& e) {
        throw UsageError("--rig-conf: " + std::string(e.what()));
      }
      sendingGiven.push_back(name);
    } else if (name == "--frequency") {
      const std::string text = value();
      o.sending.rig.frequencyHz = send::ParseFrequency(text);
      // An empty result from ParseFrequency means the text could not be read as a frequency.
      if (!o.sending.rig.frequencyHz)
        throw UsageError("--frequency: '" + text +
                         "' is not a frequency in whole hertz (14230000, 14.230M, 7074k)");
      sendingGiven.push_back(name);
    } else if (name == "--mode") {
      std::string text = value();
      // Upper-cased before the lookup, so "usb" and "USB" are both accepted and the rig gets the
      // upper-case form.
      for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (std::find(std::begin(send::RigModes), std::end(send::RigModes), text) ==
          std::end(send::RigModes)) {
        std::string modes;
        for (const std::string_view m : send::RigModes)
          modes += (modes.empty() ? "" : ", ") + std::string(m);
        throw UsageError("--mode: '" + text + "' is not one of " + modes);
      }
      o.sending.rig.mode = text;
      sendingGiven.push_back(name);
    } else if (name == "--verbose") {
      flag(o.verbose);
      sendingGiven.push_back(name);
    } else if (name == "--ptt-delay") {
      o.sending.pttDelay = std::chrono::milliseconds(
          ParseInRange({"--ptt-delay", 0, send::MaxPttDelayMs, 1, " ms"}, value()));
      sendingGiven.push_back(name);
    } else if (name == "--cw-id") {
      const std::string call = value();
      try {
        // CwText is called only to check that the call can be sent in Morse. Its result is
        // dropped, and its CwError becomes a usage error.
        send::CwText(call);
      } catch (const send::CwError& e) {
        throw UsageError("--cw-id: " + std::string(e.what()));
      }
      o.cwId.call = call;
    } else if (name == "--cw-id-first") {
      flag(o.cwId.first);
      cwGiven.push_back(name);
    } else if (name == "--cw-wpm") {
      o.cwId.wpm = ParseInRange({"--cw-wpm", send::MinCwWpm, send::MaxCwWpm, 1, " WPM"}, value());
      cwGiven.push_back(name);
    } else if (name == "--cw-tone") {
      o.cwId.toneHz =
          ParseInRange({"--cw-tone", send::MinCwToneHz, send::MaxCwToneHz, 1, " Hz"}, value());
      cwGiven.push_back(name);
    } else if (name == "--peak") {
      const std::string text = value();
      char* end = nullptr;
      errno = 0;
      const double v = std::strtod(text.c_str(), &end);
      // Written as !(in range) so that nan fails too. --peak marks no canvas run, so it serves the
      // classic sound and the canvas alike.
      if (text.empty() || *end != '\0' || errno != 0 || !(v >= MinPeakDbfs && v <= MaxPeakDbfs)) {
        std::ostringstream range;
        range << MinPeakDbfs << ".." << MaxPeakDbfs;
        throw UsageError("--peak: '" + text + "' is not a level in " + range.str() + " dBFS");
      }
      o.peakDbfs = v;
    } else if (name == "--preset") {
      o.preset = value();
    } else if (name == "--presets") {
      flag(o.listPresets);
    } else if (name == "--save-preset") {
      o.savePreset = value();
    } else if (name == "--delete-preset") {
      o.deletePreset = value();
    } else if (name == "--no-auto-orient") {
      // Not a flag, because it clears autoOrient rather than setting a bool, so it checks for a
      // glued value itself.
      if (inlineValue) throw UsageError(name + " takes no value");
      o.autoOrient = false;
    } else {
      // Any other dashed word, including an unknown single-dash one, is refused.
      throw UsageError("unknown option '" + name + "'");
    }
  }
  // Help, version and the device list return before any cross-check, so they work beside any other
  // options and without a picture.
  if (o.help || o.version || o.listDevices) return o;
  if (o.listPresets || o.savePreset || o.deletePreset) {
    const char* what = o.listPresets  ? "--presets"
                       : o.savePreset ? "--save-preset"
                                      : "--delete-preset";
    // Each of the three counts as 0 or 1, so any two given together are refused.
    if (int(o.listPresets) + int(o.savePreset.has_value()) + int(o.deletePreset.has_value()) > 1)
      throw UsageError("give one of --presets, --save-preset and --delete-preset");
    if (!o.pictures.empty()) throw UsageError(std::string(what) + " takes no PICTURE");
    // Saving a preset needs both --frequency and --mode.
    if (o.savePreset && (!o.sending.rig.frequencyHz || !o.sending.rig.mode))
      throw UsageError("--save-preset NAME needs --frequency F and --mode MODE");
    return o;
  }
  // A rig named means keying through its CAT command unless told otherwise.
  const bool rigGiven =
      std::find(sendingGiven.begin(), sendingGiven.end(), "--rig") != sendingGiven.end();
  o.rigGiven = rigGiven;
  // An explicit --ptt wins. Otherwise a named rig keys by its CAT command, and no rig keys
  // nothing.
  o.sending.rig.ptt = ptt ? *ptt : rigGiven ? send::PttMethod::Cat : send::PttMethod::None;
  // Runs after the ptt default is settled, because its rules test the method.
  CheckSendingOptions(o, sendingGiven);
  if (o.canvas.given) {
    // The identification would go unsent: the canvas's sound is never sent.
    if (!o.presetOnly.empty() && o.presetOnly.front().starts_with("--cw-"))
      throw UsageError(o.presetOnly.front() +
                       " identifies the classic sound, the one --play sends; the canvas's "
                       "sound (--rate, --low, ...) goes to a file only and is not identified: "
                       "leave it out");
    // Any other preset-only option is refused here, whether a classic slider, --seed, --text,
    // --lsb, --play or --preset.
    if (!o.presetOnly.empty())
      throw UsageError(o.presetOnly.front() +
                       " belongs to the classic sound; with the canvas's options (--rate, --low, "
                       "--high, --scale, --bands-per-octave, --length, --pps, --layout, --fit, "
                       "--format, --stereo, --right, --db, --gamma, --mix) leave it out");
    // The canvas conflicts are tested in this order, so the first one met is the one reported.
    if (o.canvas.length && o.canvas.pps) throw UsageError("give --length or --pps, not both");
    // --bands-per-octave is refused whenever the scale is Linear.
    if (o.canvas.bandsPerOctave && o.canvas.scale == CanvasScale::Linear)
      throw UsageError(
          "--bands-per-octave spaces the carriers on a log scale; leave out --scale "
          "linear");
    // --right makes stereo from a second picture, so it excludes --stereo, and below, more than
    // one PICTURE.
    if (o.canvas.right && o.canvas.stereo)
      throw UsageError(
          "--stereo splits one picture's red and green, --right gives the right "
          "channel a picture of its own: give one or the other");
    if (o.canvas.right && o.pictures.size() > 1)
      throw UsageError(
          "--right pairs one PICTURE (the left channel) with another; give one "
          "PICTURE");
    // --at and --gain place the picture in a track and need --mix. --at is named when both are
    // given.
    if (!o.canvas.mix && (o.canvas.atGiven || o.canvas.gainGiven))
      throw UsageError(std::string(o.canvas.atGiven ? "--at" : "--gain") +
                       " places the picture's sound in a track: give --mix TRACK");
    // --peak and --mix are refused together, because in a mix --gain sets the picture's level.
    if (o.canvas.mix && o.peakDbfs)
      throw UsageError(
          "--peak keeps a sound of its own below a level; in a --mix, --gain sets the "
          "picture's level and clipped samples are told");
    // A mix adds one picture to one track.
    if (o.canvas.mix && o.pictures.size() > 1)
      throw UsageError("--mix adds one picture to a track; give one PICTURE");
  }
  // Without a call, the first dependent --cw- option given is named in the error.
  if (o.cwId.call.empty() && !cwGiven.empty())
    throw UsageError(cwGiven.front() + " needs --cw-id CALL");
  if (o.text) {
    if (!o.pictures.empty())
      throw UsageError("--text makes the picture itself; give no PICTURE with it");
    // A shaping holding only the text answers whether a caption could go with it, and a text
    // picture does not take one.
    PictureShaping shaping;
    shaping.text = o.text;
    if (o.caption && !shaping.TakesCaption())
      throw UsageError("--caption goes under a PICTURE, not with --text");
    // A text run needs -o FILE unless --no-save means no file is written.
    if (!o.output && !o.noSave) throw UsageError("--text needs -o FILE for the WAV file");
  } else if (o.pictures.empty()) {
    // Without --text, at least one picture is required, in a canvas run as in a classic one.
    throw UsageError("no picture given");
  }
  return o;
}

// Formats the --peak limits the same way the --peak error message does, for the help text.
static std::string PeakRangeText() {
  std::ostringstream range;
  range << MinPeakDbfs << ".." << MaxPeakDbfs;
  return range.str();
}

std::string VersionText() {
  // TESSARO_VERSION must expand to a string literal, since it is joined to the literals around it
  // at compile time.
  return "tessaro-cli (Tessaro) " TESSARO_VERSION "\n";
}

std::string HelpText() {
  // Built on each call from raw-string pieces joined with figures: the model's ranges through
  // RangeText, the canvas and sending limits, and the readiness thresholds. The help's numbers
  // therefore follow those constants, and the analysis help is appended last.
  return R"(Usage: tessaro-cli [options] PICTURE...
  or:  tessaro-cli [options] --text TEXT -o FILE.wav
  or:  tessaro-cli --list-devices
  or:  tessaro-cli --analyse|--recover RECORDING [-o PICTURE.png] [options]
Turns each picture into a sound that paints it on a receiver's waterfall
display: a mono 16-bit WAV file at 11025 samples per second. Each picture
column is a carrier, each row a slice of time, played from the bottom row up.

Output:
  By default PICTURE's WAV file is written beside it, named like PICTURE with
  its extension (from the last dot) replaced by ".wav", or ".wav" appended
  when the name has no dot: photos/cat.jpg gives photos/cat.wav. An existing
  file of that name is replaced.

  -o, --output DIR       write the WAV files into DIR (an existing directory,
                         or any name ending in "/")
  -o, --output FILE      write the WAV file to FILE (one picture only); "-" is
                         standard output (tessaro-cli -o - pic.png | aplay)
  Every output of the run (WAV files, spectrograms, the file that standard
  output is redirected into for "-", the file of a --device such as
  file:FILE=NAME) is checked before anything is converted: one that is a
  picture of the run or another output, by name or through a link, stops
  the run with nothing written (status 2).
  Each file is written as NAME.<pid>.tmp (a short hidden name in the same
  folder when that would be too long) and renamed to NAME when complete;
  an interrupted run (Ctrl-C, SIGTERM, SIGHUP) or one that meets the
  file-size limit removes it, so NAME is never left half written. Through
  a link, the file it names is replaced. A FIFO or a device is written into
  as it is; a directory, a socket or a link to nothing is refused.

Sound (the window's sliders: the same ranges and defaults):
  --center HZ            centre frequency, )" +
         RangeText(Param::Center10Hz) + R"(
  --bandwidth HZ         bandwidth, )" +
         RangeText(Param::Bandwidth10Hz) + R"(
  --delta-f HZ           carrier spacing, )" +
         RangeText(Param::DeltaF) + R"(; carriers =
                         bandwidth / spacing
  --duration S           length in seconds, )" +
         RangeText(Param::Duration) + R"(
  --inverted             for a waterfall whose newest line is at the bottom:
                         plays the top row first
  The lowest carrier is kept at 100 Hz or above. As with the sliders, when a
  --center or --bandwidth would put it lower, that value stays and the other
  one moves (options take effect in the order given); a note says so.

Picture:
  Transparent parts of a picture are laid over black, so nothing is sent
  there (icons and cursors keep their own transparent colour). A JPEG photo
  is turned upright as its EXIF orientation says, as a photo viewer shows it.

  --background COLOUR    what transparent parts are laid over: black, white
                         or #rrggbb [black]
  --no-auto-orient       keep a JPEG photo the way it is stored
  --text TEXT            make the picture from TEXT instead of a file: white
                         on black in a bold sans face, sized so that the
                         text fills the carriers' width; one line unless
                         TEXT holds a line break or \n. Needs -o FILE.wav.
                         "CQ DE N0CALL" reads well at the default settings.
  --caption TEXT         add TEXT as a strip under each picture, in the same
                         face, at the size the carriers show it; it is sent
                         first, so a waterfall shows it under the picture
  --lsb                  for a receiver in lower sideband (LSB), whose
                         waterfall shows audio frequencies mirrored: mirrors
                         the picture left to right so it reads the right way
                         round there (and --spectrogram draws it as such a
                         waterfall shows it). Leave it off for upper
                         sideband (USB), the usual choice above 10 MHz and
                         for digital modes.

Levels:
  --contrast PERCENT     )" +
         RangeText(Param::Contrast, false) + R"(
  --brightness LEVEL     )" +
         RangeText(Param::Brightness, false) + R"(
  Without them, each picture gets the automatic levels the window proposes
  when it opens the picture; one of them alone replaces only that one.
  A picture whose levels fail the readiness test is not converted: the
  adjusted levels must spread more than )" +
         std::to_string(ReadySpreadAbove) + R"( and the sum of their extremes
  must lie in )" +
         std::to_string(ReadySumLow) + ".." + std::to_string(ReadySumHigh) +
         R"(. The message gives the figures found.

  --force                convert even so

Repeatable output:
  --seed N               every carrier gets a random fraction of a hertz;
                         with --seed they are repeatable: the random
                         fractions come from std::mt19937_64 seeded with N,
                         each u = (next() >> 11) x 2^-53, drawn in carrier
                         order 0..Carriers. Every picture starts afresh from
                         N. Without --seed the clock seeds the generator.

The canvas (any rate, band and length; any of these leaves the classic
sound, whose own options --center, --bandwidth, --delta-f, --duration,
--contrast, --brightness, --inverted, --seed, --text, --caption, --lsb,
--play then cannot be given; --spectrogram draws the sound on the canvas's
own axis: time left to right, pitch bottom to top, log when the sound is):
  --rate HZ              sample rate, )" +
         std::to_string(CanvasMinRate) + ".." + std::to_string(CanvasMaxRate) + R"( [44100]
  --low HZ, --high HZ    the band, within 0..rate/2 [100 (20 on a log scale)
                         .. 45% of the rate, at most 20000]
  --scale linear|log     the pitch axis: carriers evenly spaced in hertz, or
                         in octaves (as musical notes are) [linear]
  --bands-per-octave N   carriers 1/N octave apart from --low, as many as
                         fit up to --high (a log scale), N 1..)" +
         std::to_string(CanvasMaxBandsPerOctave) + R"(; the
                         picture's pixels along pitch are fitted to them
  --length SECONDS       the sound's length, up to )" +
         std::to_string(static_cast<int>(CanvasMaxSeconds)) + R"( s [30]
  --pps N                or picture slices (pixels along time) per second
  --layout spectrogram|waterfall
                         spectrogram: time left to right, pitch bottom to
                         top, one carrier per pixel row, as sound editors
                         show a sound; waterfall: columns are carriers, rows
                         are time played from the bottom up, as the classic
                         sound lays a picture [spectrogram]
  --fit area|nearest|lanczos
                         how the picture's pixels along pitch become the
                         carriers when they differ in number (a picture
                         taller than )" +
         std::to_string(CanvasMaxCarriers) + R"( carriers, --bands-per-octave), and
                         how a --right picture meets the left one's grid:
                         averaging the pixels each carrier covers, taking
                         whole pixel rows, or a Lanczos-3 filter widened
                         as the picture shrinks (sharper than area, thin
                         lines kept alike) [area]
  --format wav16|wav24|float|flac
                         the sound file's type [from the name: .flac is
                         FLAC, anything else 16-bit WAV]
  --stereo               red on the left channel, green on the right
  --right PICTURE        stereo from two pictures: the PICTURE given as
                         usual on the left channel, this one on the right,
                         fitted to the left one's carriers and slices
  --db RANGE             grey levels as decibels: 255 at full level, 1 at
                         -RANGE dB, 0 silent; RANGE 1..140 [linear: grey 255
                         is full level, 128 half]
  --mix TRACK            add the picture's sound into a copy of TRACK (WAV,
                         FLAC, OGG, ...), written to -o FILE at TRACK's rate
                         and channels; TRACK itself is never written. A
                         canvas made at another --rate is resampled (libsoxr)
  --at TIME              where the picture starts in TRACK: seconds, or
                         minutes:seconds (1:23) [0]
  --gain DB              the picture's level in the track, -120..40 dB [0]
  --gamma G              each grey level g taken as 255 x (g / 255)^G first,
                         0.1..10 [1]
  Each carrier is a sine whose amplitude glides along a raised cosine from
  pixel to pixel; every sample is within one 16-bit step of that model
  computed in extended precision. The loudest moment is kept below full
  scale. The file is written while it is made, so memory stays small; the
  report gives its peak and the samples clipped at full scale.

Checking the result:
  --report               after each file, one line on stdout: duration,
                         carriers, band, contrast and brightness, peak and RMS
                         level in dBFS (0 dBFS = 32768), crest factor (peak
                         over RMS, dB), clipped samples (at +-32700), and the
                         occupied band: the band holding 99% of the sound's
                         power (0.5% lies below it, 0.5% above), measured
                         with a 4096-point FFT (2.7 Hz bins, Hann window,
                         half overlap) averaged over the whole file
  --json                 the same as one JSON object per line (implies
                         --report); a failed picture gives {"picture", "error"}.
                         Every line is valid UTF-8: each byte of a file name
                         that is not valid UTF-8 is written as U+FFFD, and the
                         name's exact bytes follow in hex as "picture_bytes"
                         (or "wav_bytes") so that a script can find the file
  --spectrogram FILE.png
                         draw the sound as a receiver's waterfall shows it:
                         the band only, low frequencies on the left (on the
                         right with --lsb), newest line at the top (at the
                         bottom with --inverted), so the picture stands
                         upright; one pixel per 5.4 Hz
                         (2048-point FFT), as many lines as keep the
                         picture's proportions; power in dB from -60 (black)
                         through blue, cyan and yellow to 0 (white) at the
                         strongest point, in 256 shades. With several
                         pictures each one's name (without extension) is
                         put into FILE's: --spectrogram w.png gives
                         w-cat.png, w-dog.png.

Identification (in the WAV file and on the air):
  --cw-id CALL           send "DE CALL" in Morse after the picture, a word's
                         space after it, at the picture's peak level, each
                         element rising and falling over 5 ms (no key
                         clicks); the picture's own samples stay as made
  --cw-id-first          send it before the picture too
  --cw-wpm N             its speed, )" +
         std::to_string(send::MinCwWpm) + ".." + std::to_string(send::MaxCwWpm) + " [" +
         std::to_string(send::DefaultCwWpm) + R"(] words a minute
                         (PARIS timing: a dot is 1.2/N s); US rules allow
                         20 at most for an automatic identification
  --cw-tone HZ           its tone, )" +
         std::to_string(send::MinCwToneHz) + ".." + std::to_string(send::MaxCwToneHz) +
         R"( Hz [the picture's centre], so it
                         shows where the picture does on the waterfall
  The spectrogram shows the picture alone; the report measures the whole
  sound.

Headroom:
  --peak DBFS            keep every sample at or below DBFS, )" +
         PeakRangeText() + R"(: when the
                         classic scale would pass it, the whole sound is
                         scaled down so its loudest sample lands there (a
                         sound that stays below is not changed). Without it
                         the classic rule holds: samples beyond +-32700
                         (-0.02 dBFS) are clipped, a click across the
                         waterfall. The report and --play say the peak and
                         the clipped samples; -1 is a good choice on the air.
                         A canvas sound is measured in a first pass (twice
                         the time) and lowered likewise; not with --mix

Sending (on the air):
  --play                 after writing each WAV file, send its sound: play it
                         on a sound device with the transmitter keyed around
                         it (keyed, a short wait, the sound, 50 ms, unkeyed)
  --no-save              with --play: send without writing a WAV file
  --device NAME          the ALSA sound device to play on [default]; a USB
                         sound interface is usually plughw:CARD=CODEC,DEV=0
  --list-devices         list the sound devices that can play, and exit
  --level DB             output level in dB, )" +
         std::to_string(send::MinLevelDb) + ".." + std::to_string(send::MaxLevelDb) + " [" +
         std::to_string(send::DefaultLevelDb) + R"(], for the sound device
                         only (the WAV file keeps its samples): each sample is
                         multiplied by 10^(DB/20) in double precision (not
                         exact: at -20 dB 5 gives 0.50000000000000003),
                         rounded to the nearest whole number (an exact half
                         to the even one) and kept within -32768..32767
  --rig MODEL            key the transmitter through Hamlib: the rig's model
                         number, which `rigctl -l` lists (Debian's
                         libhamlib-utils); 2 is a rigctld on the network
  --rig-port PORT        the rig's serial device (/dev/ttyUSB0), or
                         HOST:PORT for model 2 (localhost:4532)
  --ptt cat|data|rts|dtr|cm108|none
                         how to key: the rig's CAT command (the default with
                         --rig); data: the CAT command for the rear DATA
                         input, which many rigs need to take its sound; the
                         RTS or DTR line of the serial device PORT (--rig
                         may then be left out); cm108: the GPIO of a USB
                         sound interface (--ptt-port /dev/hidrawN); or none:
                         the transmitter's VOX keys itself (the default
                         without --rig)
  --ptt-port DEVICE      with --ptt cm108: its hidraw device [/dev/hidraw0]
  --rig-speed BAUD       the rig's serial speed (as rigctl -s)
  --rig-conf T=V[,T=V]   Hamlib's configuration tokens (as rigctl -C)
  --frequency F          set the rig to F before keying: 14230000, 14.230M,
                         7074k; read back, and nothing keyed unless it took it
  --mode MODE            set the rig's mode before keying: USB, LSB, PKTUSB,
                         PKTLSB, AM, FM, ...; read back likewise. A rig that
                         cannot set them through Hamlib is told apart from
                         one that refused
  --preset NAME          with --rig: set the rig to the preset's frequency and
                         mode (--frequency and --mode still win); and mirror
                         the picture when its mode is lower sideband (LSB,
                         PKTLSB), as --lsb does
  --presets              list the presets, one a line: name, frequency in
                         Hz, mode and sideband (upper or lower), a tab
                         between; then exit
  --save-preset NAME --frequency F --mode MODE
                         keep the preset NAME (replacing one of that name),
                         and exit
  --delete-preset NAME   forget the preset NAME, and exit
  The presets are kept in $XDG_CONFIG_HOME/tessaro/presets (by default
  ~/.config/tessaro/presets), lines of FREQUENCY_HZ MODE NAME, shared with
  the window's Send tool.
  --ptt-delay MS         wait after keying before the sound starts,
                         0..)" +
         std::to_string(send::MaxPttDelayMs) + " [" + std::to_string(send::DefaultPttDelayMs) +
         R"(] ms
  --verbose              when the rig fails, Hamlib's own trace of it on
                         stderr after the one-line cause
  The sound device is opened before the transmitter is keyed: a device that
  cannot be opened never keys it. While sending, a line on stderr shows the
  rows sent and the time left; Ctrl-C (or SIGTERM, SIGHUP) stops sending and
  unkeys. The transmitter is unkeyed however sending ends, and a watchdog
  unkeys it 5 s after the sound should have ended. A failed unkey is
  reported loudly: unkey the transmitter by hand then. SIGKILL cannot be
  caught: the next run with --play says which rig a killed one left keyed.

  -h, --help             show this help and exit
      --version          show the version and exit

A progress bar is shown on stderr when stderr is a terminal.
Picture formats: BMP, PNG, JPEG (JPG, JPE), GIF, PCX, ICO, CUR, MNG, HIPS
(HIP), and more from the program's plug-ins (JPEG 2000). Of an icon file's
images the largest is read.

Exit status: 0 when every picture was converted, 1 when any failed (the
others are still converted), 2 for bad usage or clashing output names.
)" + AnalysisHelpText();
}

}  // namespace tessaro::cli
