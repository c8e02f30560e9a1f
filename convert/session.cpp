#include "convert/session.h"

#include <utility>

#include "core/synthesis.h"
#include "picture/fit.h"
#include "picture/greyfile.h"

namespace tessaro {

bool ConversionSession::Open(const Picture& source,
                             const std::function<void(const Picture& grey)>& fitted) {
  ConversionParameters& p = model_.params();
  SharedState& s = model_.state();
  std::optional<Picture> grey = FitAndGrey(source, p, s);
  if (!grey) return false;  // no picture to fit: everything stays as it was
  model_.Unlock();
  if (fitted) fitted(*grey);
  if (keeping_ == GreyKeeping::File) {
    fileWritten_ = false;
    WriteGreyBitmap(s.TempBitmapPath, *grey);
    fileWritten_ = true;
  } else {
    grey_ = std::move(*grey);
  }
  // The level passes these may run read the grey picture just kept.
  ApplyAutoLevels(s, model_);
  return true;
}

std::optional<Readiness> ConversionSession::Adjust(const LevelRowFn& onRow) {
  ConversionParameters& p = model_.params();
  SharedState& s = model_.state();
  std::optional<Readiness> ready;
  if (keeping_ == GreyKeeping::File) {
    if (fileWritten_)
      ready = LevelPassFromFile(s.TempBitmapPath, p, s, adjusted_, onRow, &readBuffer_);
  } else if (grey_) {
    adjusted_ = *grey_;
    ready = AdjustLevels(adjusted_, p.Contrast, p.Brightness, s, onRow);
  }
  if (ready) readiness_ = *ready;
  return ready;
}

void ConversionSession::Prepare(const Picture& adjusted, UniformSource& rng) {
  FillRaster(adjusted, model_.params().Inverted, model_.state());
  PrepareSynthesis(model_.params(), model_.state(), rng);
}

void ConversionSession::Synthesize(SampleSink& sink, RowObserver* rows) {
  SynthesizeWaterfall(model_.state(), sink, rows);
}

}  // namespace tessaro
