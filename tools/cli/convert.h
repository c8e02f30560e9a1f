// SPDX-License-Identifier: GPL-3.0-or-later
// One picture to one sound, the way the window does it: the sliders set, the
// picture opened (contrast and brightness reset, fitted, automatic levels,
// the timer's level pass), then the create action's raster and synthesis.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "convert/session.h"
#include "core/pages.h"
#include "core/params.h"
#include "core/synthesis.h"
#include "picture/fit.h"
#include "picture/levels.h"
#include "picture/picture.h"
#include "tools/cli/options.h"

namespace tessaro::cli {

// A picture that cannot be converted; what() says why.
class ConversionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Levels that fail the readiness test, refused without --force.
class LevelsNotReady : public ConversionError {
 public:
  using ConversionError::ConversionError;
};

// The slider positions every picture of a run starts from.
struct Settings {
  ConversionParameters params;  // after the 100 Hz floor coupling
  int32_t lowFreq = 0;
  int32_t highFreq = 0;
  ConvertChoices choices;          // levels, seed, force
  int32_t peakLimit = 0;           // --peak's (PeakLimitFor); 0: the classic clip
  std::vector<std::string> notes;  // values the coupling moved
};

// Runs the frequency options through the parameter model in the order given,
// as slider moves would, and notes every value the coupling moved.
Settings MakeSettings(const Options& options);

// A whole sound's samples, filled once.
using SampleBuffer = std::vector<int16_t, HugePageAllocator<int16_t>>;

// The session's figures of a sound made, and what the converter keeps of it.
struct Conversion : SessionResult {
  ConversionParameters params;  // as used, contrast and brightness included
  int32_t lowFreq = 0;
  int32_t highFreq = 0;
  int32_t samplesPerRow = 0;
  double peakGain = 1;  // what --peak scaled the sound by
  SampleBuffer samples;
};

// "levels not ready: contrast spread 180 (needs more than 220; extremes
// -10..170)", with the brightness figures when that test fails too.
std::string ReadinessMessage(const Readiness& r, int32_t greyMin, int32_t greyMax);

// Why the session made no sound, for the user; empty for one made.
std::string ResultMessage(const SessionResult& r);

// Throws ConversionError when the picture cannot be converted: too narrow,
// fitting to no pixels, or levels that fail the readiness test without force.
Conversion ConvertPicture(const Picture& source, const Settings& settings,
                          RowObserver* rows = nullptr);
// The same from a source that may hold only the pixels the fit takes
// (PictureFacility::ReadForFit).
Conversion ConvertPicture(const FitSource& source, const Settings& settings,
                          RowObserver* rows = nullptr);

}  // namespace tessaro::cli
