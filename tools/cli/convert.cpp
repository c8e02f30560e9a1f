// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/cli/convert.h"

#include <utility>

#include "convert/session.h"
#include "core/headroom.h"

namespace tessaro::cli {
namespace {

// Centre and bandwidth are held as counts of 10 Hz, so a model value of 150 prints as "1500 Hz".
std::string Hz(int32_t value10Hz) {
  return std::to_string(value10Hz * 10) + " Hz";
}

// Watches the model while one frequency option is applied.
class CouplingWatch : public ParameterListener {
 public:
  // Records each change the model reports, in the order reported. MakeSettings clears the list
  // before each frequency option, so the list holds only what that one option set off.
  void ValueChanged(Param p, int32_t value) override { changes.emplace_back(p, value); }
  std::vector<std::pair<Param, int32_t>> changes;
};

// The samples kept in one buffer, grown once to the sound's whole length.
class Collect : public SampleSink {
 public:
  // Keeps references only, so the buffer and the shared state must outlive the sink. In Convert
  // they are locals of the same call.
  Collect(SampleBuffer& out, const SharedState& s) : out_(out), s_(s) {}
  void Write(std::span<const int16_t> samples) override {
    // At the first write, SamplesPerRow and PicHeight are read from the shared state to reserve
    // the whole sound at once. The product is taken in size_t, so it does not wrap in 32 bits.
    if (out_.empty()) out_.reserve(static_cast<size_t>(s_.SamplesPerRow) * s_.PicHeight);
    out_.insert(out_.end(), samples.begin(), samples.end());
  }

 private:
  SampleBuffer& out_;
  const SharedState& s_;
};

}  // namespace

Settings MakeSettings(const Options& options) {
  Settings settings;
  ConversionParameters& p = settings.params;
  // A scratch state for the model. Only its LowFreq and HighFreq are kept, and they are read after
  // every option has been applied.
  SharedState s;
  ParameterModel model(p, s);
  model.StartUp();
  // Spacing and duration are assigned before any frequency move, so the coupling below sees them
  // already in place.
  if (options.deltaF) model.Assign(Param::DeltaF, *options.deltaF);
  if (options.duration) model.Assign(Param::Duration, *options.duration);

  CouplingWatch watch;
  model.SetListener(&watch);
  for (const FrequencyMove& move : options.frequencyMoves) {
    watch.changes.clear();
    // The other frequency is saved before the move, because it is the one the coupling may change.
    // It gives the note its "from" value.
    const int32_t before = move.param == Param::Center10Hz ? p.Bandwidth10Hz : p.Center10Hz;
    model.Assign(move.param, move.value);
    // The option's own value comes back as a change too and is skipped. Any other change becomes a
    // note: for example, a bandwidth value reported during a --center move reads "--center ...
    // moved the bandwidth from <before> to <value>".
    for (const auto& [param, value] : watch.changes) {
      if (param == move.param) continue;
      const bool centreMoved = param == Param::Center10Hz;
      settings.notes.push_back(
          std::string(centreMoved ? "--bandwidth " : "--center ") + Hz(move.value) + " moved the " +
          (centreMoved ? "centre" : "bandwidth") + " from " + Hz(before) + " to " + Hz(value) +
          " to keep the lowest carrier at 100 Hz or above");
    }
  }
  // The listener is detached before Inverted is assigned, so that assignment is never noted. It is
  // also detached before watch goes out of scope.
  model.SetListener(nullptr);

  model.Assign(Param::Inverted, options.inverted ? 1 : 0);
  settings.lowFreq = s.LowFreq;
  settings.highFreq = s.HighFreq;
  settings.choices.contrast = options.contrast;
  settings.choices.brightness = options.brightness;
  settings.choices.seed = options.seed;
  settings.choices.force = options.force;
  // Without --peak, peakLimit keeps its 0.
  if (options.peakDbfs) settings.peakLimit = PeakLimitFor(*options.peakDbfs);
  return settings;
}

std::string ReadinessMessage(const Readiness& r, int32_t greyMin, int32_t greyMax) {
  const std::string extremes =
      "extremes " + std::to_string(greyMin) + ".." + std::to_string(greyMax);
  std::string message = "levels not ready: ";
  // Spread is greyMax minus greyMin, and the sum is greyMax plus greyMin. With extremes 40..250 a
  // failing brightness test reports sum 290. A comma joins the two parts only when both tests
  // fail.
  if (!r.contrastOk)
    message += "contrast spread " + std::to_string(greyMax - greyMin) + " (needs more than " +
               std::to_string(ReadySpreadAbove) + "; " + extremes + ")";
  if (!r.brightnessOk) {
    if (!r.contrastOk) message += ", ";
    message += "brightness sum " + std::to_string(greyMax + greyMin) + " (needs " +
               std::to_string(ReadySumLow) + ".." + std::to_string(ReadySumHigh) + "; " + extremes +
               ")";
  }
  return message;
}

std::string ResultMessage(const SessionResult& r) {
  using Status = SessionResult::Status;
  // Fitted is the only status that gives an empty message. The return after the switch covers a
  // status value outside the listed cases.
  switch (r.status) {
    case Status::Fitted:
      return {};
    case Status::Empty:
      return "the picture is empty";
    case Status::TooNarrow:
      return "the picture is " + std::to_string(r.sourceWidth) +
             " pixel wide; it needs at least 2 columns";
    case Status::NoPixels:
      return "the picture (" + std::to_string(r.sourceWidth) + " x " +
             std::to_string(r.sourceHeight) + ") fits " + std::to_string(r.picWidth) + " x " +
             std::to_string(r.picHeight) + " pixels at " + std::to_string(r.carriers) +
             " carriers; nothing to convert";
    case Status::NotReady:
      return ReadinessMessage(r.readiness, r.greyMin, r.greyMax);
  }
  return {};
}

namespace {

template <class Source>
Conversion Convert(const Source& source, const Settings& settings, RowObserver* rows) {
  // The parameters are copied, so each picture starts from the run's settings however the session
  // changes its own.
  ConversionParameters p = settings.params;
  // Each picture gets a fresh state, seeded with the band and the peak limit that MakeSettings
  // worked out.
  SharedState s;
  s.LowFreq = settings.lowFreq;
  s.HighFreq = settings.highFreq;
  s.PeakLimit = settings.peakLimit;
  ParameterModel model(p, s);
  ConversionSession session(model, GreyKeeping::Memory);
  // The session listens to the model for the whole conversion. The sink below reads the same state
  // s.
  model.SetListener(&session);

  Conversion c;
  Collect sink(c.samples, s);
  const SessionResult result = session.Convert(source, settings.choices, sink, rows);
  // NotReady is tested before the general ok() check, so it is thrown as the LevelsNotReady
  // subclass. Callers can then catch it apart from every other ConversionError.
  if (result.status == SessionResult::Status::NotReady) throw LevelsNotReady(ResultMessage(result));
  if (!result.ok()) throw ConversionError(ResultMessage(result));

  // Copies the session's figures into the Conversion's SessionResult base. The remaining fields
  // are read back from the model's parameters and the shared state as the session left them.
  static_cast<SessionResult&>(c) = result;
  c.params = p;
  c.lowFreq = s.LowFreq;
  c.highFreq = s.HighFreq;
  c.samplesPerRow = s.SamplesPerRow;
  c.peakGain = s.PeakGain;
  return c;
}

}  // namespace

Conversion ConvertPicture(const Picture& source, const Settings& settings, RowObserver* rows) {
  return Convert(source, settings, rows);
}

// Both overloads share the Convert template and differ only in the source type it reads pixels
// from.
Conversion ConvertPicture(const FitSource& source, const Settings& settings, RowObserver* rows) {
  return Convert(source, settings, rows);
}

}  // namespace tessaro::cli
