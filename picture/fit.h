// SPDX-License-Identifier: GPL-3.0-or-later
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

// The source row (or column) that fitted row i of `fitted` takes from
// `source`: the one under its centre, floor((i + 0.5) * source / fitted).
// Whole rows and columns are dropped or repeated, never mixed.
inline int32_t FitSourceIndex(int64_t i, int64_t source, int64_t fitted) {
  return static_cast<int32_t>((2 * i + 1) * source / (2 * fitted));
}

// Nearest-neighbour copy of src at width x height, as Bgr24. Each fitted
// pixel takes the source pixel under its centre.
Picture Resample(const Picture& src, int32_t width, int32_t height);

// The stored rows and columns a reader keeps so that the picture it returns
// (columns x rows, still stored the way the file has it) becomes, once
// turned by `orientation` (and mirrored left to right when `mirrored`),
// exactly the fit at `carriers` of the whole picture turned the same way.
// Nothing when the fit would not be smaller than the picture, or is empty.
std::optional<PixelSample> SampleForFit(int32_t width, int32_t height, int orientation,
                                        int32_t carriers, bool mirrored);

// A source picture as a fit needs it: its own size, and either all its
// pixels or only those a fit takes (then exactly of the fitted size).
struct FitSource {
  Picture pixels;
  int32_t width = 0;
  int32_t height = 0;
  bool sampled() const { return pixels.width != width || pixels.height != height; }
};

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
// The same from a source that may hold only the fitted pixels.
std::optional<Picture> FitAndGrey(const FitSource& source, const ConversionParameters& p,
                                  SharedState& s);

}  // namespace tessaro
