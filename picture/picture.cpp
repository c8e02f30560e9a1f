// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/picture.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace tessaro {

// Builds the text of the size cap and checks sizes against it, makes zeroed pictures, and brings
// what a reader delivers to a common form. Composite lays transparency over a backdrop, Orient
// turns the pixels upright through StoredPixel, MirrorColumns flips each row in place, and
// DepthText names the source layout. Composite and Orient reset the fields they act on
// (transparentIndex to -1, alpha to false, orientation to 1), so a second call changes nothing.
std::string PictureLimitText() {
  return "the limit is " + std::to_string(MaxPictureSide) + " x " + std::to_string(MaxPictureSide) +
         " and " + std::to_string(MaxPictureBytes >> 20) + " MiB";
}

void CheckPictureSize(int64_t width, int64_t height, int bytesPerPixel) {
  // A side of 0 makes an empty picture, but the other side is capped all the
  // same: a reader still walks its rows. Negative sizes are the reader's to
  // refuse.
  if (width < 0 || height < 0) return;
  // The product is only reached once both sides are at most 30000, so it fits in int64. Example:
  // 30000 x 30000 at 3 bytes is 2.7e9 bytes, which passes 256 MiB and is refused even though each
  // side is allowed.
  if (width > MaxPictureSide || height > MaxPictureSide ||
      width * height * bytesPerPixel > MaxPictureBytes)
    throw PictureError("Picture too large: " + std::to_string(width) + " x " +
                           std::to_string(height) + " pixels (" + PictureLimitText() + ")",
                       PictureError::Kind::OverLimit);
}

Picture Picture::Make(int32_t width, int32_t height, PixelFormat format, SourceDepth depth) {
  Picture p;
  p.format = format;
  p.depth = depth;
  // CheckPictureSize lets negative sizes through, so they are refused here.
  if (width < 0 || height < 0) throw PictureError("Invalid picture size");
  CheckPictureSize(width, height, p.bytesPerPixel());
  p.width = width;
  p.height = height;
  p.pixels.assign(p.stride() * static_cast<size_t>(height), 0);
  return p;
}

void Composite(Picture& p, Rgb backdrop) {
  if (p.format == PixelFormat::Palette8 && p.transparentIndex >= 0 && p.transparentIndex < 256) {
    // Every pixel of that index is wholly transparent: its entry becomes the backdrop.
    if (p.palette.size() <= static_cast<size_t>(p.transparentIndex))
      p.palette.resize(static_cast<size_t>(p.transparentIndex) + 1);
    p.palette[p.transparentIndex] = backdrop;
    const auto index = static_cast<uint8_t>(p.transparentIndex);
    // laidOver turns true only when some pixel actually uses the index, and it keeps an earlier
    // true.
    p.laidOver = p.laidOver || std::find(p.pixels.begin(), p.pixels.end(), index) != p.pixels.end();
  }
  // An index outside 0..255 is dropped without touching the palette.
  p.transparentIndex = -1;
  if (p.format == PixelFormat::Bgra32 && p.alpha) {
    const int under[3] = {backdrop.b, backdrop.g, backdrop.r};
    // Stopping at i + 4 skips any trailing bytes that do not make a whole pixel.
    for (size_t i = 0; i + 4 <= p.pixels.size(); i += 4) {
      uint8_t* px = &p.pixels[i];
      const int a = px[3];
      if (a == 255) continue;
      p.laidOver = true;
      for (int c = 0; c < 3; ++c)
        px[c] = static_cast<uint8_t>((px[c] * a + under[c] * (255 - a) + 127) / 255);
      px[3] = 255;
    }
  }
  p.alpha = false;
}

std::pair<int32_t, int32_t> StoredPixel(int orientation, int32_t x, int32_t y, int32_t width,
                                        int32_t height) {
  switch (orientation) {
    case 2:
      return {width - 1 - x, y};
    case 3:
      return {width - 1 - x, height - 1 - y};
    case 4:
      return {x, height - 1 - y};
    case 5:
      return {y, x};
    case 6:
      return {y, height - 1 - x};
    case 7:
      return {width - 1 - y, height - 1 - x};
    case 8:
      return {width - 1 - y, x};
    default:
      return {x, y};
  }
}

void Orient(Picture& p) {
  const int o = p.orientation;
  p.orientation = 1;
  if (o < 2 || o > 8 || p.empty()) return;
  const int32_t w = p.width, h = p.height;
  const bool swap = o >= 5;  // the sides trade places
  // The copy keeps format, palette and flags, and its buffer already has the right size, because w
  // x h bytes are the same after a swap.
  Picture out = p;
  out.width = swap ? h : w;
  // Example: o = 6 with w = 4 and h = 2 gives 2 x 4, and upright (x, y) reads stored (y, 1 - x).
  out.height = swap ? w : h;
  const int bpp = p.bytesPerPixel();
  for (int32_t y = 0; y < out.height; ++y) {
    uint8_t* dst = out.row(y);
    for (int32_t x = 0; x < out.width; ++x, dst += bpp) {
      const auto [sx, sy] = StoredPixel(o, x, y, w, h);
      std::memcpy(dst, p.row(sy) + static_cast<size_t>(sx) * bpp, static_cast<size_t>(bpp));
    }
  }
  p = std::move(out);
}

void MirrorColumns(Picture& p) {
  const int bpp = p.bytesPerPixel();
  for (int32_t y = 0; y < p.height; ++y) {
    uint8_t* row = p.row(y);
    // With l < r, the middle column of an odd width stays put, and each swap moves one whole pixel
    // of bpp bytes.
    for (int32_t l = 0, r = p.width - 1; l < r; ++l, --r)
      std::swap_ranges(row + static_cast<size_t>(l) * bpp, row + static_cast<size_t>(l + 1) * bpp,
                       row + static_cast<size_t>(r) * bpp);
  }
}

std::string DepthText(const Picture& p) {
  if (p.empty()) return "???";
  switch (p.depth) {
    case SourceDepth::Bits8:
      return "8 bits";
    case SourceDepth::Bits15:
      return "15 bits";
    case SourceDepth::Bits16:
      return "16 bits";
    case SourceDepth::Bits24:
      return "24 bits";
    case SourceDepth::Bits32:
      return "32 bits";
    default:
      return "???";
  }
}

}  // namespace tessaro
