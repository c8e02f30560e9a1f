// SPDX-License-Identifier: GPL-3.0-or-later
// The levels: the automatic contrast and brightness, the level pass with its
// readiness test, and the raster the synthesis plays.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/params.h"
#include "picture/greyfile.h"
#include "picture/picture.h"

namespace tessaro {

// Automatic contrast for a spread of grey levels, before the slider's clamp.
int32_t AutoContrastFor(int32_t spread);

// Automatic levels: AutoContrast from GreyMax - GreyMin, assigned to the
// contrast (which may run an adjustment nested, through the model's
// listener, and so move GreyMin/GreyMax), then the brightness from the
// extremes as they then stand, assigned too.
void ApplyAutoLevels(SharedState& s, ParameterModel& model);

// The readiness test of a level pass: the adjusted extremes spread over
// more than ReadySpreadAbove levels, and their sum (twice their midpoint)
// lies in ReadySumLow..ReadySumHigh.
inline constexpr int32_t ReadySpreadAbove = 220;
inline constexpr int32_t ReadySumLow = 216;
inline constexpr int32_t ReadySumHigh = 294;

struct Readiness {
  bool contrastOk = false;
  bool brightnessOk = false;
  bool ready() const { return contrastOk && brightnessOk; }
};

// Called once per row with the row's clamped levels (width values).
using LevelRowFn = std::function<void(int row, const uint8_t* levels, int width)>;

// The level pass over an unadjusted grey picture: writes the adjusted levels
// into `grey` itself (all three bytes), the raster cells, GreyMin/GreyMax
// (unclamped) and MaxRowSum, calls onRow per row, and returns the readiness.
// `grey` is Bgr24 and fits the raster (the preset's: MaxCarriers x MaxRows).
Readiness AdjustLevels(Picture& grey, int32_t contrast, int32_t brightness, SharedState& s,
                       const LevelRowFn& onRow = {});

// The level pass from the grey file: nothing when the file does not exist
// or is not PicWidth x PicHeight (every output left as it was); throws
// PictureError, again with every output as it was, when it cannot be read.
// On success `adjusted` holds the adjusted picture. `buffer`, when given, is
// the read storage kept from pass to pass.
std::optional<Readiness> LevelPassFromFile(const std::string& path, const ConversionParameters& p,
                                           SharedState& s, Picture& adjusted,
                                           const LevelRowFn& onRow = {},
                                           GreyReadBuffer* buffer = nullptr);

// The raster cells from an adjusted Bgr24 picture (anything else is left
// alone), at most PicWidth x PicHeight; rows taken bottom to top when
// `mirrored`, for a waterfall whose time runs the other way.
void FillRaster(const Picture& adjusted, bool mirrored, SharedState& s);

}  // namespace tessaro
