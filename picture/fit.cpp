// SPDX-License-Identifier: GPL-3.0-or-later
// Fitting a source picture to the carrier grid and turning it grey.
#include "picture/fit.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace tessaro {

// The scale is the larger of the two ratios, so the governing side lands on its limit and the
// other side shrinks by the same factor; sizes truncate, so a very thin side can come out as 0.
// For example, 300 wide at 150 carriers, when width governs, gives scale 2 and a 150 x 50 fit from
// a height of 100.
std::optional<FitSize> ComputeFit(int32_t sourceWidth, int32_t sourceHeight, int32_t carriers) {
  if (sourceWidth <= 0 || sourceHeight <= 0 || carriers <= 0) return std::nullopt;
  // Both ratios are kept as floats on purpose: a float lying just above the
  // exact ratio makes the governing side one short (640 at 126 gives 125).
  const float widthRatio = static_cast<float>(static_cast<double>(sourceWidth) / carriers);
  const float heightRatio = static_cast<float>(static_cast<double>(sourceHeight) / MaxRows);
  FitSize fit;
  fit.scale = widthRatio > heightRatio ? widthRatio : heightRatio;
  fit.width = static_cast<int32_t>(static_cast<double>(sourceWidth) / fit.scale);
  fit.height = static_cast<int32_t>(static_cast<double>(sourceHeight) / fit.scale);
  return fit;
}

Picture Resample(const Picture& src, int32_t width, int32_t height) {
  Picture out = Picture::Make(width, height, PixelFormat::Bgr24, SourceDepth::Bits24);
  if (src.empty() || out.empty()) return out;
  // Every row must be present before rows are indexed directly.
  if (src.pixels.size() < src.stride() * static_cast<size_t>(src.height))
    throw PictureError("Picture data is incomplete");

  // The column map is the same for every row, so it is worked out once.
  std::vector<int32_t> columns(static_cast<size_t>(width));
  for (int32_t x = 0; x < width; ++x) columns[x] = FitSourceIndex(x, src.width, width);

  // A palette picture is copied through this table in BGR order, so any byte value, even one past
  // a short palette, reads three valid bytes.
  std::array<uint8_t, 256 * 3> palette{};  // indices past the palette stay black
  if (src.format == PixelFormat::Palette8) {
    for (size_t i = 0; i < src.palette.size() && i < 256; ++i) {
      palette[3 * i] = src.palette[i].b;
      palette[3 * i + 1] = src.palette[i].g;
      palette[3 * i + 2] = src.palette[i].r;
    }
  }

  const int bpp = src.bytesPerPixel();
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* in = src.row(FitSourceIndex(y, src.height, height));
    uint8_t* o = out.row(y);
    for (int32_t x = 0; x < width; ++x, o += 3) {
      const uint8_t* px = in + static_cast<size_t>(columns[x]) * bpp;
      // For other formats, the first three bytes of each pixel are copied as they are.
      if (src.format == PixelFormat::Palette8) px = &palette[3 * size_t{*px}];
      o[0] = px[0];
      o[1] = px[1];
      o[2] = px[2];
    }
  }
  return out;
}

void ConvertToGrey(Picture& bgr24, SharedState& s) {
  if (bgr24.format != PixelFormat::Bgr24)
    throw std::invalid_argument("ConvertToGrey needs a 24-bit picture");
  int32_t greyMax = 0;
  int32_t greyMin = 255;
  for (int32_t y = 0; y < bgr24.height; ++y) {
    uint8_t* p = bgr24.row(y);
    for (int32_t x = 0; x < bgr24.width; ++x, p += 3) {
      // p[2] is red in Bgr24. Pure red 255 gives 7650 / 100 = 76 after truncation.
      const int32_t grey = (30 * p[2] + 59 * p[1] + 11 * p[0]) / 100;
      p[0] = p[1] = p[2] = static_cast<uint8_t>(grey);
      greyMax = std::max(greyMax, grey);
      greyMin = std::min(greyMin, grey);
    }
  }
  s.GreyMax = greyMax;
  s.GreyMin = greyMin;
}

namespace {

// An earlier, wider or taller fit leaves levels outside the new picture; the
// synthesis plays the right border column, so they must not survive a fit.
void ClearOutside(LevelRaster& raster, int32_t picWidth, int32_t picHeight) {
  // Column 0 and row 0 are never cleared. Columns past the picture are cleared from row 1, and the
  // others below the picture's last row. With picWidth 3 and picHeight 2, columns 1 to 3 are
  // cleared from row 3 and column 4 onwards from row 1.
  const int rows = raster.gridRows();
  for (int g = 1; g < raster.gridColumns(); ++g) {
    const int first = g > picWidth ? 1 : picHeight + 1;
    if (first < rows) std::memset(&raster.at(g, first), 0, static_cast<size_t>(rows - first));
  }
}

}  // namespace

std::optional<PixelSample> SampleForFit(int32_t width, int32_t height, int orientation,
                                        int32_t carriers, bool mirrored) {
  // An unknown orientation is treated as upright. Orientations 5 to 8 swap the axes, so the fit is
  // computed on the size as shown.
  if (orientation < 1 || orientation > 8) orientation = 1;
  const bool swap = orientation >= 5;
  const int32_t upWidth = swap ? height : width;  // as the picture is shown
  const int32_t upHeight = swap ? width : height;
  const std::optional<FitSize> fit = ComputeFit(upWidth, upHeight, carriers);
  // Nothing is returned when the fit keeps at least as many pixels as the picture, so the reader
  // then keeps it whole and the caller takes its size from the pixels.
  if (!fit || fit->width < 1 || fit->height < 1 ||
      int64_t{fit->width} * fit->height >= int64_t{upWidth} * upHeight)
    return std::nullopt;
  // The shown picture's rows and columns the fit takes ...
  std::vector<int32_t> columns(static_cast<size_t>(fit->width));
  std::vector<int32_t> rows(static_cast<size_t>(fit->height));
  for (int32_t x = 0; x < fit->width; ++x) {
    columns[x] = FitSourceIndex(x, upWidth, fit->width);
    // Mirroring is applied to the shown columns before they are mapped back, so the kept pixels
    // already come out mirrored.
    if (mirrored) columns[x] = upWidth - 1 - columns[x];
  }
  for (int32_t y = 0; y < fit->height; ++y) rows[y] = FitSourceIndex(y, upHeight, fit->height);
  // ... found where they are stored, and placed where the small picture,
  // turned the same way, shows them.
  PixelSample sample;
  const int32_t keptWidth = swap ? fit->height : fit->width;
  const int32_t keptHeight = swap ? fit->width : fit->height;
  sample.columns.resize(static_cast<size_t>(keptWidth));
  sample.rows.resize(static_cast<size_t>(keptHeight));
  // One pass along shown row 0 fills one index list and one pass down shown column 0 fills the
  // other. Under a swap, a shown column is a stored row, so it fills sample.rows.
  for (int32_t x = 0; x < fit->width; ++x) {
    const auto [kx, ky] = StoredPixel(orientation, x, 0, keptWidth, keptHeight);
    const auto [sx, sy] = StoredPixel(orientation, columns[x], rows[0], width, height);
    if (swap)
      sample.rows[ky] = sy;
    else
      sample.columns[kx] = sx;
  }
  for (int32_t y = 0; y < fit->height; ++y) {
    const auto [kx, ky] = StoredPixel(orientation, 0, y, keptWidth, keptHeight);
    const auto [sx, sy] = StoredPixel(orientation, columns[0], rows[y], width, height);
    if (swap)
      sample.columns[kx] = sx;
    else
      sample.rows[ky] = sy;
  }
  return sample;
}

namespace {

std::optional<Picture> Fit(const Picture& pixels, int32_t width, int32_t height,
                           const ConversionParameters& p, SharedState& s) {
  if (width <= 0 || height <= 0) return std::nullopt;
  if (p.DeltaF <= 0) throw std::invalid_argument("carrier spacing must be positive");
  const int32_t carriers = CarriersFor(p);
  if (carriers < 1 || carriers > MaxCarriers)
    throw std::invalid_argument("carrier count out of range: " + std::to_string(carriers));
  const std::optional<FitSize> fit = ComputeFit(width, height, carriers);
  if (!fit) return std::nullopt;
  // Pixels already sampled for this fit resample to themselves.
  const bool whole = pixels.width == width && pixels.height == height;
  if (!whole && (pixels.width != fit->width || pixels.height != fit->height))
    throw std::invalid_argument("the sampled picture does not match the fit");

  // The shared state is written only after Resample has succeeded. ConvertToGrey and ClearOutside
  // then use the new PicWidth and PicHeight.
  Picture grey = Resample(pixels, fit->width, fit->height);
  s.SourceWidth = width;
  s.SourceHeight = height;
  s.Carriers = carriers;
  s.FitScale = fit->scale;
  s.PicWidth = fit->width;
  s.PicHeight = fit->height;
  ConvertToGrey(grey, s);
  ClearOutside(s.Raster, s.PicWidth, s.PicHeight);
  return grey;
}

}  // namespace

std::optional<Picture> FitAndGrey(const Picture& source, const ConversionParameters& p,
                                  SharedState& s) {
  // An empty source leaves the shared state untouched.
  if (source.empty()) return std::nullopt;
  return Fit(source, source.width, source.height, p, s);
}

std::optional<Picture> FitAndGrey(const FitSource& source, const ConversionParameters& p,
                                  SharedState& s) {
  // Here there is no emptiness check, so Fit's own check on the recorded width and height is what
  // stops an empty source.
  return Fit(source.pixels, source.width, source.height, p, s);
}

}  // namespace tessaro
