// SPDX-License-Identifier: GPL-3.0-or-later
// One picture to one sound, the steps the window and the converter share:
//
//   source picture -> fit and grey -> grey picture kept (the grey working
//   file, or memory) -> automatic levels -> level pass -> raster (mirrored
//   for "Inverted") -> synthesis -> sample sink
//
// The parameter model drives it: a change of contrast or brightness asks
// the model's listener for a level pass (AdjustDue), which calls Adjust.
// The window calls the steps one by one, with its own between them; the
// converter runs them all through Convert. Either only shows the result.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "core/params.h"
#include "core/random.h"
#include "core/sink.h"
#include "core/synthesis.h"
#include "picture/fit.h"
#include "picture/levels.h"
#include "picture/picture.h"

namespace tessaro {

enum class GreyKeeping {
  File,    // the grey working file named by SetGreyFile (the window)
  Memory,  // a copy held by the session (the converter)
};

// Where opening a picture leaves the level sliders, before its automatic
// levels are proposed.
inline constexpr int32_t NeutralContrast = 100;
inline constexpr int32_t NeutralBrightness = 127;

// What a step of the session came to, with the figures a front end shows.
struct SessionResult {
  enum class Status {
    Fitted,     // fitted; from Check and Convert: ready to make (or made)
    Empty,      // no picture: nothing changed
    TooNarrow,  // one pixel wide or less: cannot be fitted
    NoPixels,   // fits no pixel at these carriers: nothing to play
    NotReady,   // the levels fail the readiness test
  };
  Status status = Status::Empty;
  int32_t sourceWidth = 0;
  int32_t sourceHeight = 0;
  int32_t picWidth = 0;  // as fitted
  int32_t picHeight = 0;
  int32_t carriers = 0;
  Readiness readiness;  // of the last level pass
  int32_t greyMin = 0;  // its adjusted extremes before clamping
  int32_t greyMax = 0;

  bool ok() const { return status == Status::Fitted; }
};

// The choices of one conversion made in one go.
struct ConvertChoices {
  std::optional<int32_t> contrast;  // replaces the automatic value
  std::optional<int32_t> brightness;
  std::optional<uint64_t> seed;  // nothing: from the clock
  bool force = false;            // make the sound even when the levels are not ready
};

class ConversionSession : public ParameterListener {
 public:
  ConversionSession(ParameterModel& model, GreyKeeping keeping)
      : model_(model), keeping_(keeping) {}

  // GreyKeeping::File: the grey working file's path.
  void SetGreyFile(std::string path) { greyFile_ = std::move(path); }

  // Only a picture more than one pixel wide is taken in place of the one
  // shown.
  static bool WideEnough(const Picture& source) { return source.width > 1; }

  // The level sliders back to NeutralContrast and NeutralBrightness, in
  // this order, as opening a picture starts (each may run a level pass of
  // the previous picture).
  void ResetLevels();

  // Fits and greys the source, unlocks the model's locked sliders, hands the
  // grey picture to `fitted`, keeps it, and runs the automatic levels (whose
  // level passes come back through the model's listener). Empty, and
  // nothing changed, when the source is empty; Fitted otherwise, even when
  // it fits no pixel. Throws PictureError when the grey file cannot be
  // written.
  SessionResult Open(const Picture& source,
                     const std::function<void(const Picture& grey)>& fitted = {});
  // The same from a source that may hold only the pixels the fit takes
  // (PictureFacility::ReadForFit).
  SessionResult Open(const FitSource& source,
                     const std::function<void(const Picture& grey)>& fitted = {});

  // One level pass over the kept grey picture. Nothing when none is kept:
  // no grey file, or one this session has not written for the current fit
  // (left by a program that was killed, or one that could not be written),
  // which counts as none. On success Adjusted() holds the adjusted picture.
  std::optional<Readiness> Adjust(const LevelRowFn& onRow = {});
  // The picture a sound is made from: the last level pass's, or the grey
  // picture itself between a fit and its first pass.
  const Picture& Adjusted() const { return adjusted_; }

  // Whether a sound can be made now: NoPixels when the fit has no pixel,
  // NotReady when the last level pass failed the readiness test (unless
  // `force`), Fitted otherwise.
  SessionResult Check(bool force = false) const;

  // The sound of the picture as it stands, for the create action, the
  // waterfall view's current settings and the converter alike: the raster
  // from Adjusted() (rows mirrored when Inverted is set), the synthesis
  // tables with random fractions seeded by `seed` or the clock, `prepared`
  // (the sound's size is known from here), then every sample into `sink`,
  // in playing order. Needs a picture of at least one pixel (Check).
  void MakeSound(std::optional<uint64_t> seed, SampleSink& sink, RowObserver* rows = nullptr,
                 const std::function<void()>& prepared = {});

  // The whole conversion: levels reset, the width rule, fit, automatic
  // levels and the timer's pass, the chosen levels as slider moves, the
  // checks, then the sound into `sink`. Throws what Open throws.
  SessionResult Convert(const Picture& source, const ConvertChoices& choices, SampleSink& sink,
                        RowObserver* rows = nullptr);
  SessionResult Convert(const FitSource& source, const ConvertChoices& choices, SampleSink& sink,
                        RowObserver* rows = nullptr);

  // As the model's listener itself: a level pass whenever one is due.
  void AdjustDue() override { Adjust(); }

 private:
  SessionResult Figures(SessionResult::Status status) const;
  // Open's and Convert's steps for a source of width x height, whose pixels
  // are all there or only those the fit takes.
  SessionResult Keep(std::optional<Picture> grey, int32_t width, int32_t height,
                     const std::function<void(const Picture& grey)>& fitted);
  template <class Source>
  SessionResult ConvertFrom(const Source& source, int32_t width, int32_t height,
                            const ConvertChoices& choices, SampleSink& sink, RowObserver* rows);

  ParameterModel& model_;
  GreyKeeping keeping_;
  std::optional<Picture> grey_;  // GreyKeeping::Memory: the unadjusted grey picture
  std::string greyFile_;         // GreyKeeping::File: the file
  GreyReadBuffer readBuffer_;    // GreyKeeping::File: kept from pass to pass
  bool fileWritten_ = false;     // GreyKeeping::File: the file holds the current fit
  Picture adjusted_;
  Readiness readiness_;
};

}  // namespace tessaro
