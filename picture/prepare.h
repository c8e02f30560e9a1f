// Preparing a picture for the synthesis: fitting it to the carrier grid,
// turning it grey, the grey working file, the automatic levels, the level
// pass with its readiness test, and the coordinates of the profile preview.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/params.h"
#include "picture/picture.h"

namespace tessaro {

inline constexpr const char* TempBitmapName = "tmpwfrxr.bmp";

// Round to nearest, an exact half to the even neighbour.
int32_t RoundHalfEven(long double v);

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

// The grey working file: 24-bit uncompressed BMP, bottom row first, rows
// padded to 4 bytes. Write throws PictureError("Cannot create file " + path).
void WriteGreyBitmap(const std::string& path, const Picture& grey);
// Nothing when no file exists; throws PictureError when it cannot be read or
// any header field disagrees with the file.
std::optional<Picture> ReadGreyBitmap(const std::string& path);

// The fitting steps that need no window: SourceWidth/Height, Carriers,
// FitScale, PicWidth/Height, the resampled grey picture, GreyMin/GreyMax, and
// the raster cells outside the new picture cleared. Returns the grey picture;
// nothing (and no output changed) when the source is empty. The caller writes
// the grey file (WriteGreyBitmap) and then runs ApplyAutoLevels.
std::optional<Picture> FitAndGrey(const Picture& source, const ConversionParameters& p,
                                  SharedState& s);

// Automatic contrast for a spread of grey levels, before the slider's clamp.
int32_t AutoContrastFor(int32_t spread);

// Automatic levels: AutoContrast from GreyMax - GreyMin, assigned to the
// contrast (which may run an adjustment nested, through the model's
// listener, and so move GreyMin/GreyMax), then the brightness from the
// extremes as they then stand, assigned too.
void ApplyAutoLevels(SharedState& s, ParameterModel& model);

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
// `grey` is Bgr24 and at most MaxCarriers x MaxRows.
Readiness AdjustLevels(Picture& grey, int32_t contrast, int32_t brightness, SharedState& s,
                       const LevelRowFn& onRow = {});

// The level pass from the grey file: nothing when the file does not exist
// or is not PicWidth x PicHeight (every output left as it was); throws
// PictureError, again with every output as it was, when it cannot be read.
// On success `adjusted` holds the adjusted picture.
std::optional<Readiness> LevelPassFromFile(const std::string& path, const ConversionParameters& p,
                                           SharedState& s, Picture& adjusted,
                                           const LevelRowFn& onRow = {});

// Profile preview coordinates (a 200 x 87 area).
inline int32_t LevelToY(int32_t v) {
  return 86 - v / 3;
}
int32_t CarrierToX(int32_t k, int32_t carriers, int32_t left);
// Packed 0x00BBGGRR pen colours.
inline constexpr uint32_t AdjustPenStart = 0x00F010F0;
inline constexpr uint32_t SynthesisPen = 0x00FFFF00;
// The pen after drawing row r of an adjustment pass.
inline uint32_t AdjustPenAfterRow(int r) {
  return AdjustPenStart + 255u * static_cast<uint32_t>(r);
}

}  // namespace tessaro
