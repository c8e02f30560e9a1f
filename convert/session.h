// One picture to one sound, the steps the window and the converter share:
//
//   source picture -> fit and grey -> grey picture kept (the grey working
//   file, or memory) -> automatic levels -> level pass -> raster (mirrored
//   for "Inverted") -> synthesis -> sample sink
//
// The parameter model drives it: a change of contrast or brightness asks
// the model's listener for a level pass (AdjustDue), which calls Adjust.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "core/params.h"
#include "core/random.h"
#include "core/sink.h"
#include "core/synthesis.h"
#include "picture/levels.h"
#include "picture/picture.h"

namespace tessaro {

enum class GreyKeeping {
  File,    // the grey working file at SharedState::TempBitmapPath (the window)
  Memory,  // a copy held by the session (the converter)
};

class ConversionSession : public ParameterListener {
 public:
  ConversionSession(ParameterModel& model, GreyKeeping keeping)
      : model_(model), keeping_(keeping) {}

  // Fits and greys the source, unlocks the model's locked sliders, hands the
  // grey picture to `fitted`, keeps it, and runs the automatic levels (whose
  // level passes come back through the model's listener). False, and
  // nothing changed, when the source is empty. Throws PictureError when the
  // grey file cannot be written.
  bool Open(const Picture& source, const std::function<void(const Picture& grey)>& fitted = {});

  // One level pass over the kept grey picture. Nothing when none is kept:
  // no grey file, or one this session has not written for the current fit
  // (left by a program that was killed, or one that could not be written),
  // which counts as none. On success Adjusted() holds the adjusted picture.
  std::optional<Readiness> Adjust(const LevelRowFn& onRow = {});
  const Picture& Adjusted() const { return adjusted_; }
  // The readiness of the last level pass that ran.
  const Readiness& LastReadiness() const { return readiness_; }

  // The raster from `adjusted` (rows mirrored when Inverted is set), then
  // the synthesis tables. Needs a picture of at least one pixel.
  void Prepare(const Picture& adjusted, UniformSource& rng);
  // Every sample of the prepared sound, in playing order.
  void Synthesize(SampleSink& sink, RowObserver* rows = nullptr);

  // As the model's listener itself: a level pass whenever one is due.
  void AdjustDue() override { Adjust(); }

 private:
  ParameterModel& model_;
  GreyKeeping keeping_;
  std::optional<Picture> grey_;  // GreyKeeping::Memory: the unadjusted grey picture
  GreyReadBuffer readBuffer_;    // GreyKeeping::File: kept from pass to pass
  bool fileWritten_ = false;     // GreyKeeping::File: the file holds the current fit
  Picture adjusted_;
  Readiness readiness_;
};

}  // namespace tessaro
