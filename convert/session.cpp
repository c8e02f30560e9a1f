// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/session.h"

#include <utility>

#include "core/synthesis.h"
#include "picture/fit.h"
#include "picture/greyfile.h"

namespace tessaro {

void ConversionSession::ResetLevels() {
  model_.Assign(Param::Contrast, NeutralContrast);
  model_.Assign(Param::Brightness, NeutralBrightness);
}

// Every figure but the status comes from the shared state and the last pass's readiness; callers
// overwrite what differs, such as the source size.
SessionResult ConversionSession::Figures(SessionResult::Status status) const {
  const SharedState& s = model_.state();
  SessionResult r;
  r.status = status;
  r.sourceWidth = s.SourceWidth;
  r.sourceHeight = s.SourceHeight;
  r.picWidth = s.PicWidth;
  r.picHeight = s.PicHeight;
  r.carriers = s.Carriers;
  r.readiness = readiness_;
  r.greyMin = s.GreyMin;
  r.greyMax = s.GreyMax;
  return r;
}

SessionResult ConversionSession::Open(const Picture& source,
                                      const std::function<void(const Picture& grey)>& fitted) {
  // The source's own size goes along so that an Empty result can still report it.
  return Keep(FitAndGrey(source, model_.params(), model_.state()), source.width, source.height,
              fitted);
}

SessionResult ConversionSession::Open(const FitSource& source,
                                      const std::function<void(const Picture& grey)>& fitted) {
  return Keep(FitAndGrey(source, model_.params(), model_.state()), source.width, source.height,
              fitted);
}

SessionResult ConversionSession::Keep(std::optional<Picture> grey, int32_t width, int32_t height,
                                      const std::function<void(const Picture& grey)>& fitted) {
  SharedState& s = model_.state();
  if (!grey) {  // no picture to fit: everything stays as it was
    SessionResult r = Figures(SessionResult::Status::Empty);
    r.sourceWidth = width;
    r.sourceHeight = height;
    return r;
  }
  // Unlocked before the automatic levels below move the sliders.
  model_.Unlock();
  if (fitted) fitted(*grey);
  // Until its first level pass the new fit is made as it is shown: grey.
  adjusted_ = *grey;
  // Cleared before writing: if WriteGreyBitmap throws, Adjust finds no file for this fit instead
  // of reading the previous fit's.
  if (keeping_ == GreyKeeping::File) {
    fileWritten_ = false;
    WriteGreyBitmap(greyFile_, *grey);
    fileWritten_ = true;
  } else {
    grey_ = std::move(*grey);
  }
  // The level passes these may run read the grey picture just kept.
  ApplyAutoLevels(s, model_);
  return Figures(SessionResult::Status::Fitted);
}

std::optional<Readiness> ConversionSession::Adjust(const LevelRowFn& onRow) {
  ConversionParameters& p = model_.params();
  SharedState& s = model_.state();
  std::optional<Readiness> ready;
  if (keeping_ == GreyKeeping::File) {
    // The pass reads the file into adjusted_, reusing readBuffer_ between passes; nothing runs
    // until this session has written the file.
    if (fileWritten_) ready = LevelPassFromFile(greyFile_, p, s, adjusted_, onRow, &readBuffer_);
  } else if (grey_) {
    // A fresh copy each pass: AdjustLevels is handed adjusted_ to change, so without it a second
    // pass would adjust an already adjusted picture.
    adjusted_ = *grey_;
    ready = AdjustLevels(adjusted_, p.Contrast, p.Brightness, s, onRow);
  }
  // When no pass ran, readiness_ keeps the last pass's result, which Check and Figures report.
  if (ready) readiness_ = *ready;
  return ready;
}

SessionResult ConversionSession::Check(bool force) const {
  const SharedState& s = model_.state();
  // A picture without rows or columns has nothing to play.
  if (s.PicWidth < 1 || s.PicHeight < 1) return Figures(SessionResult::Status::NoPixels);
  // force overrides only the readiness test: a fit of 0 x N pixels still gives NoPixels.
  if (!readiness_.ready() && !force) return Figures(SessionResult::Status::NotReady);
  return Figures(SessionResult::Status::Fitted);
}

void ConversionSession::MakeSound(std::optional<uint64_t> seed, SampleSink& sink, RowObserver* rows,
                                  const std::function<void()>& prepared) {
  // A given seed makes the random fractions repeatable.
  UniformSource rng = seed ? UniformSource(*seed) : UniformSource::FromClock();
  FillRaster(adjusted_, model_.params().Inverted, model_.state());
  PrepareSynthesis(model_.params(), model_.state(), rng);
  // `prepared` runs after the tables are made and before the first sample reaches `sink`.
  if (prepared) prepared();
  SynthesizeWaterfall(model_.state(), sink, rows);
}

SessionResult ConversionSession::Convert(const Picture& source, const ConvertChoices& choices,
                                         SampleSink& sink, RowObserver* rows) {
  return ConvertFrom(source, source.width, source.height, choices, sink, rows);
}

SessionResult ConversionSession::Convert(const FitSource& source, const ConvertChoices& choices,
                                         SampleSink& sink, RowObserver* rows) {
  return ConvertFrom(source, source.width, source.height, choices, sink, rows);
}

template <class Source>
SessionResult ConversionSession::ConvertFrom(const Source& source, int32_t width, int32_t height,
                                             const ConvertChoices& choices, SampleSink& sink,
                                             RowObserver* rows) {
  // Reset first, so every outcome, even TooNarrow, leaves the sliders at their neutral values.
  ResetLevels();
  if (width <= 1) {  // as WideEnough, from the picture's own width
    SessionResult r = Figures(SessionResult::Status::TooNarrow);
    r.sourceWidth = width;
    r.sourceHeight = height;
    return r;
  }
  // Fit and grey, the automatic levels (each change adjusting at once), then
  // the timer's pass.
  const SessionResult opened = Open(source);
  // Open fails only when the source is empty.
  if (!opened.ok()) return opened;
  // The pass a timer would run after opening; its readiness stands unless a chosen level below
  // brings another pass.
  Adjust();
  // The user's own levels, as slider moves after opening.
  if (choices.contrast) model_.UserMove(Param::Contrast, *choices.contrast);
  if (choices.brightness) model_.UserMove(Param::Brightness, *choices.brightness);

  const SessionResult check = Check(choices.force);
  if (!check.ok()) return check;
  // The check's Fitted result is returned, since making the sound adds no figures.
  MakeSound(choices.seed, sink, rows);
  return check;
}

}  // namespace tessaro
