// SPDX-License-Identifier: GPL-3.0-or-later
// The automatic levels, and the level pass: contrast and brightness applied
// to the unadjusted grey picture, the level raster, the extremes, the
// largest row sum and the readiness test.
#include "picture/levels.h"

#include <algorithm>
#include <array>
#include <limits>
#include <stdexcept>
#include <vector>

#include "core/rounding.h"
#include "picture/greyfile.h"

namespace tessaro {

int32_t AutoContrastFor(int32_t spread) {
  if (spread >= 240 || spread <= 15) return 100;
  return RoundHalfEven(25000.0L / spread);
}

void ApplyAutoLevels(SharedState& s, ParameterModel& model) {
  s.AutoContrast = AutoContrastFor(s.GreyMax - s.GreyMin);
  // A changed contrast runs a level pass right here, which moves the
  // extremes; the brightness is taken from them as they then stand.
  model.Assign(Param::Contrast, s.AutoContrast);
  const int32_t brightness = 255 - RoundHalfEven((s.GreyMax + s.GreyMin) / 2.0L);
  model.Assign(Param::Brightness, brightness);
}

Readiness AdjustLevels(Picture& grey, int32_t contrast, int32_t brightness, SharedState& s,
                       const LevelRowFn& onRow) {
  if (grey.format != PixelFormat::Bgr24)
    throw std::invalid_argument("AdjustLevels needs a 24-bit picture");
  // The raster is the preset's unless made larger.
  if (grey.width + 1 > s.Raster.gridColumns() || grey.height + 1 > s.Raster.gridRows())
    throw PictureError("The grey picture (" + std::to_string(grey.width) + " x " +
                       std::to_string(grey.height) + ") does not fit the level raster");

  // The level depends on the grey value alone, so work it out once per value.
  // Integer division truncates toward zero (-1.55 gives -1), as it must.
  std::array<int32_t, 256> level{};
  std::array<uint8_t, 256> clamped{};
  for (int g = 0; g < 256; ++g) {
    const int64_t v = int64_t{g - 127} * contrast / 100 + brightness;
    level[g] = static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                        std::numeric_limits<int32_t>::max()));
    clamped[g] = static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255));
  }

  // Row sums are whole numbers of at most 200 x 255, exact in a float too, so
  // an integer sum gives the same value without a float add per pixel.
  std::array<bool, 256> seen{};
  float maxRowSum = 0;
  std::vector<uint8_t> levels(static_cast<size_t>(grey.width));
  // Locals, as byte stores could otherwise alias every size and pointer.
  const int32_t width = grey.width;
  const int32_t height = grey.height;
  uint8_t* const raster = s.Raster.cells.data();
  const size_t gridRows = static_cast<size_t>(s.Raster.gridRows());
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* p = grey.row(y);
    uint8_t* cell = raster + gridRows + (y + 1);  // grid column 1, grid row y + 1
    int32_t rowSum = 0;
    for (int32_t x = 0; x < width; ++x, p += 3, cell += gridRows) {
      seen[p[0]] = true;
      const uint8_t c = clamped[p[0]];
      *cell = c;
      levels[x] = c;
      p[0] = p[1] = p[2] = c;
      rowSum += c;
    }
    if (static_cast<float>(rowSum) > maxRowSum) maxRowSum = static_cast<float>(rowSum);
    if (onRow) onRow(y, levels.data(), width);
  }
  // Unclamped extremes of the levels that occur; they start at 0 and 255, so
  // they never pass those values inward.
  int32_t greyMax = 0;
  int32_t greyMin = 255;
  for (int g = 0; g < 256; ++g) {
    if (!seen[g]) continue;
    greyMax = std::max(greyMax, level[g]);
    greyMin = std::min(greyMin, level[g]);
  }
  s.GreyMax = greyMax;
  s.GreyMin = greyMin;
  s.MaxRowSum = maxRowSum;

  Readiness r;
  r.contrastOk = int64_t{greyMax} - greyMin > ReadySpreadAbove;
  const int64_t sum = int64_t{greyMax} + greyMin;
  r.brightnessOk = sum >= ReadySumLow && sum <= ReadySumHigh;
  return r;
}

std::optional<Readiness> LevelPassFromFile(const std::string& path, const ConversionParameters& p,
                                           SharedState& s, Picture& adjusted,
                                           const LevelRowFn& onRow, GreyReadBuffer* buffer) {
  // A file of another size does not hold the fitted picture (a stale file
  // that could not be replaced, or a foreign one): it counts as no file, and
  // no output changes.
  struct OtherSize {};
  auto mustBeFitted = [&](int32_t width, int32_t height) {
    if (width != s.PicWidth || height != s.PicHeight) throw OtherSize{};
  };
  try {
    if (!ReadGreyBitmapInto(path, adjusted, mustBeFitted, buffer)) return std::nullopt;
  } catch (const OtherSize&) {
    return std::nullopt;
  }
  return AdjustLevels(adjusted, p.Contrast, p.Brightness, s, onRow);
}

void FillRaster(const Picture& adjusted, bool mirrored, SharedState& s) {
  if (adjusted.format != PixelFormat::Bgr24) return;
  const int h = std::min(s.PicHeight, adjusted.height);
  const int w = std::min(s.PicWidth, adjusted.width);
  for (int r = 0; r < h; ++r) {
    const uint8_t* row = adjusted.row(mirrored ? adjusted.height - 1 - r : r);
    for (int c = 0; c < w; ++c) s.Raster.at(c + 1, r + 1) = row[3 * c];
  }
}

}  // namespace tessaro
