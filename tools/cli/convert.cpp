#include "tools/cli/convert.h"

#include <utility>

#include "convert/session.h"
#include "core/random.h"

namespace tessaro::cli {
namespace {

std::string Hz(int32_t value10Hz) {
  return std::to_string(value10Hz * 10) + " Hz";
}

// Watches the model while one frequency option is applied.
class CouplingWatch : public ParameterListener {
 public:
  void ValueChanged(Param p, int32_t value) override { changes.emplace_back(p, value); }
  std::vector<std::pair<Param, int32_t>> changes;
};

class Collect : public SampleSink {
 public:
  explicit Collect(SampleBuffer& out) : out_(out) {}
  void Write(std::span<const int16_t> samples) override {
    out_.insert(out_.end(), samples.begin(), samples.end());
  }

 private:
  SampleBuffer& out_;
};

}  // namespace

Settings MakeSettings(const Options& options) {
  Settings settings;
  ConversionParameters& p = settings.params;
  SharedState s;
  ParameterModel model(p, s);
  model.StartUp();
  if (options.deltaF) model.Assign(Param::DeltaF, *options.deltaF);
  if (options.duration) model.Assign(Param::Duration, *options.duration);

  CouplingWatch watch;
  model.SetListener(&watch);
  for (const FrequencyMove& move : options.frequencyMoves) {
    watch.changes.clear();
    const int32_t before = move.param == Param::Center10Hz ? p.Bandwidth10Hz : p.Center10Hz;
    model.Assign(move.param, move.value);
    for (const auto& [param, value] : watch.changes) {
      if (param == move.param) continue;
      const bool centreMoved = param == Param::Center10Hz;
      settings.notes.push_back(
          std::string(centreMoved ? "--bandwidth " : "--center ") + Hz(move.value) + " moved the " +
          (centreMoved ? "centre" : "bandwidth") + " from " + Hz(before) + " to " + Hz(value) +
          " to keep the lowest carrier at 100 Hz or above");
    }
  }
  model.SetListener(nullptr);

  p.Inverted = options.inverted;
  settings.lowFreq = s.LowFreq;
  settings.highFreq = s.HighFreq;
  settings.contrast = options.contrast;
  settings.brightness = options.brightness;
  settings.seed = options.seed;
  settings.force = options.force;
  return settings;
}

std::string ReadinessMessage(const Readiness& r, int32_t greyMin, int32_t greyMax) {
  const std::string extremes =
      "extremes " + std::to_string(greyMin) + ".." + std::to_string(greyMax);
  std::string message = "levels not ready: ";
  if (!r.contrastOk)
    message += "contrast spread " + std::to_string(greyMax - greyMin) + " (needs more than 220; " +
               extremes + ")";
  if (!r.brightnessOk) {
    if (!r.contrastOk) message += ", ";
    message += "brightness sum " + std::to_string(greyMax + greyMin) + " (needs 216..294; " +
               extremes + ")";
  }
  return message;
}

Conversion ConvertPicture(const Picture& source, const Settings& settings, RowObserver* rows) {
  ConversionParameters p = settings.params;
  SharedState s;
  s.LowFreq = settings.lowFreq;
  s.HighFreq = settings.highFreq;
  ParameterModel model(p, s);
  ConversionSession session(model, GreyKeeping::Memory);
  model.SetListener(&session);

  // Open: the level sliders go back to their neutral positions first.
  model.Assign(Param::Contrast, 100);
  model.Assign(Param::Brightness, 127);
  if (source.width <= 1)
    throw ConversionError("the picture is " + std::to_string(source.width) +
                          " pixel wide; it needs at least 2 columns");

  // Fit and grey, the automatic levels (each change adjusting at once), then
  // the timer's pass.
  const bool fitted = session.Open(source, [&](const Picture&) {
    if (s.PicWidth < 1 || s.PicHeight < 1)
      throw ConversionError("the picture (" + std::to_string(source.width) + " x " +
                            std::to_string(source.height) + ") fits " + std::to_string(s.PicWidth) +
                            " x " + std::to_string(s.PicHeight) + " pixels at " +
                            std::to_string(s.Carriers) + " carriers; nothing to convert");
  });
  if (!fitted) throw ConversionError("the picture is empty");
  session.Adjust();

  // The user's own levels, as slider moves after opening.
  if (settings.contrast) model.UserMove(Param::Contrast, *settings.contrast);
  if (settings.brightness) model.UserMove(Param::Brightness, *settings.brightness);

  Conversion c;
  c.readiness = session.LastReadiness();
  c.greyMin = s.GreyMin;
  c.greyMax = s.GreyMax;
  if (!c.readiness.ready() && !settings.force)
    throw ConversionError(ReadinessMessage(c.readiness, s.GreyMin, s.GreyMax));

  // Create: the raster from the adjusted picture, upside down for a
  // waterfall whose time runs the other way.
  UniformSource rng = settings.seed ? UniformSource(*settings.seed) : UniformSource::FromClock();
  session.Prepare(session.Adjusted(), rng);
  c.samples.reserve(static_cast<size_t>(s.SamplesPerRow) * s.PicHeight);
  Collect sink(c.samples);
  session.Synthesize(sink, rows);

  c.params = p;
  c.lowFreq = s.LowFreq;
  c.highFreq = s.HighFreq;
  c.carriers = s.Carriers;
  c.picWidth = s.PicWidth;
  c.picHeight = s.PicHeight;
  c.samplesPerRow = s.SamplesPerRow;
  return c;
}

}  // namespace tessaro::cli
