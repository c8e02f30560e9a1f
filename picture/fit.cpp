// Fitting a source picture to the carrier grid and turning it grey.
#include "picture/fit.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace tessaro {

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
  if (src.pixels.size() < src.stride() * static_cast<size_t>(src.height))
    throw PictureError("Picture data is incomplete");

  // Centre sampling: fitted column x takes source column
  // floor((x + 0.5) * srcW / dstW), in integers (2x + 1) * srcW div 2 dstW;
  // rows likewise. Whole rows and columns are dropped or repeated, never mixed.
  auto sourceIndex = [](int64_t i, int64_t from, int64_t to) {
    return static_cast<int32_t>((2 * i + 1) * from / (2 * to));
  };
  std::vector<int32_t> columns(static_cast<size_t>(width));
  for (int32_t x = 0; x < width; ++x) columns[x] = sourceIndex(x, src.width, width);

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
    const uint8_t* in = src.row(sourceIndex(y, src.height, height));
    uint8_t* o = out.row(y);
    for (int32_t x = 0; x < width; ++x, o += 3) {
      const uint8_t* px = in + static_cast<size_t>(columns[x]) * bpp;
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
  for (int g = 1; g < GridColumns; ++g) {
    const int first = g > picWidth ? 1 : picHeight + 1;
    if (first < GridRows)
      std::memset(&raster.at(g, first), 0, static_cast<size_t>(GridRows - first));
  }
}

}  // namespace

std::optional<Picture> FitAndGrey(const Picture& source, const ConversionParameters& p,
                                  SharedState& s) {
  if (source.empty()) return std::nullopt;
  if (p.DeltaF <= 0) throw std::invalid_argument("carrier spacing must be positive");
  const int32_t carriers = CarriersFor(p);
  if (carriers < 1 || carriers > MaxCarriers)
    throw std::invalid_argument("carrier count out of range: " + std::to_string(carriers));
  const std::optional<FitSize> fit = ComputeFit(source.width, source.height, carriers);
  if (!fit) return std::nullopt;

  Picture grey = Resample(source, fit->width, fit->height);
  s.SourceWidth = source.width;
  s.SourceHeight = source.height;
  s.Carriers = carriers;
  s.FitScale = fit->scale;
  s.PicWidth = fit->width;
  s.PicHeight = fit->height;
  ConvertToGrey(grey, s);
  ClearOutside(s.Raster, s.PicWidth, s.PicHeight);
  return grey;
}

}  // namespace tessaro
