// Fitting a source picture to the carrier grid and turning it grey.
#pragma once

#include <cstdint>
#include <optional>

#include "core/params.h"
#include "picture/picture.h"

namespace tessaro {

struct FitSize {
  float scale = 0;  // FitScale
  int32_t width = 0;
  int32_t height = 0;
};
// Nothing for an empty source (no division by zero).
std::optional<FitSize> ComputeFit(int32_t sourceWidth, int32_t sourceHeight, int32_t carriers);

// Nearest-neighbour copy of src at width x height, as Bgr24. Each fitted
// pixel takes the source pixel under its centre.
Picture Resample(const Picture& src, int32_t width, int32_t height);

// Grey in place (30/59/11, integer division) on a Bgr24 picture; sets
// s.GreyMin / s.GreyMax (255 / 0 when there are no pixels).
void ConvertToGrey(Picture& bgr24, SharedState& s);

// The fitting steps that need no window: SourceWidth/Height, Carriers,
// FitScale, PicWidth/Height, the resampled grey picture, GreyMin/GreyMax, and
// the raster cells outside the new picture cleared. Returns the grey picture;
// nothing (and no output changed) when the source is empty. The caller keeps
// the grey picture (the grey file) and then runs ApplyAutoLevels.
std::optional<Picture> FitAndGrey(const Picture& source, const ConversionParameters& p,
                                  SharedState& s);

}  // namespace tessaro
