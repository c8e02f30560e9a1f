// SPDX-License-Identifier: GPL-3.0-or-later
// BMP: Windows bitmaps (info headers of 40 to 124 bytes, bit fields, RLE4
// and RLE8) and OS/2 bitmaps (12-byte core header, simple 2.x headers).

#include "picture/readers/bmp.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "picture/bytes.h"
#include "picture/readers/readers.h"

namespace tessaro::dib {
namespace {

bool IsOs2Size(uint32_t size) {
  return (size >= 16 && size < 40) || size == 64;
}

// A mask must be one run of set bits inside the pixel.
bool MaskUsable(uint32_t mask, int bitCount) {
  if (mask == 0) return true;
  if (bitCount < 32 && (mask >> bitCount) != 0) return false;
  const uint32_t run = mask >> std::countr_zero(mask);
  return (run & (run + 1)) == 0;
}

// Scales a field of `bits` bits to 8 bits: wider fields keep their top 8
// bits, narrower ones repeat their bit pattern, so that a full field becomes
// 255 (5 bits: 29 -> 239).
class Channel {
 public:
  explicit Channel(uint32_t mask) : mask_(mask) {
    if (mask == 0) return;
    shift_ = std::countr_zero(mask);
    bits_ = std::popcount(mask);
    if (bits_ > 8) return;
    for (uint32_t v = 0; v < (1u << bits_); ++v) {
      uint32_t out = 0;
      for (int at = 8 - bits_; at > -bits_; at -= bits_) out |= at >= 0 ? v << at : v >> -at;
      table_[v] = static_cast<uint8_t>(out);
    }
  }

  uint8_t operator()(uint32_t pixel) const {
    const uint32_t v = (pixel & mask_) >> shift_;
    return bits_ <= 8 ? table_[v] : static_cast<uint8_t>(v >> (bits_ - 8));
  }

 private:
  uint32_t mask_;
  int shift_ = 0;
  int bits_ = 0;
  uint8_t table_[256] = {};
};

// Picture row of stored row r.
int32_t PictureRow(const DibHeader& h, int64_t r) {
  return static_cast<int32_t>(h.topDown ? r : h.height - 1 - r);
}

std::vector<Rgb> ReadPalette(std::span<const uint8_t> dib, const DibHeader& h, const char* format) {
  const uint64_t start = uint64_t{h.headerSize} + h.maskBytes;
  const uint64_t bytes = uint64_t{h.paletteUsed} * h.paletteEntrySize;
  if (start > dib.size() || bytes > dib.size() - start) ThrowInvalid(format, "truncated palette");
  std::vector<Rgb> palette(h.paletteUsed);
  const uint8_t* p = dib.data() + start;
  for (auto& c : palette) {
    c = Rgb{p[2], p[1], p[0]};
    p += h.paletteEntrySize;
  }
  return palette;
}

void CheckIndices(const Picture& pic, const char* format) {
  const uint8_t top =
      pic.pixels.empty() ? 0 : *std::max_element(pic.pixels.begin(), pic.pixels.end());
  if (top >= pic.palette.size()) ThrowInvalid(format, "colour index out of range");
}

// Uncompressed rows; the caller has checked that they are all in data (the
// last one may go without its padding).
void DecodeRows(std::span<const uint8_t> data, const DibHeader& h, Picture& pic) {
  const int bits = h.bitCount;
  const uint64_t stride = DibStride(h.width, bits);
  const int32_t w = pic.width;
  const Channel red(h.masks[0]), green(h.masks[1]), blue(h.masks[2]), alpha(h.masks[3]);
  for (int64_t r = 0; r < h.height; ++r) {
    const uint8_t* src = data.data() + stride * r;
    uint8_t* dst = pic.row(PictureRow(h, r));
    switch (bits) {
      case 1:
      case 2:
      case 4: {
        const int perByte = 8 / bits;
        const uint8_t low = static_cast<uint8_t>((1 << bits) - 1);
        for (int32_t x = 0; x < w; ++x) {
          const int shift = 8 - bits * (x % perByte + 1);
          dst[x] = (src[x / perByte] >> shift) & low;
        }
        break;
      }
      case 8:
        std::memcpy(dst, src, static_cast<size_t>(w));
        break;
      case 16:
        for (int32_t x = 0; x < w; ++x, dst += pic.bytesPerPixel()) {
          const uint32_t v = LoadLE16(src + 2 * x);
          dst[0] = blue(v);
          dst[1] = green(v);
          dst[2] = red(v);
          if (pic.alpha) dst[3] = alpha(v);
        }
        break;
      case 24:
        std::memcpy(dst, src, static_cast<size_t>(w) * 3);
        break;
      case 32:
        if (!h.hasMasks) {
          std::memcpy(dst, src, static_cast<size_t>(w) * 4);
          break;
        }
        for (int32_t x = 0; x < w; ++x, dst += 4) {
          const uint32_t v = LoadLE32(src + 4 * x);
          dst[0] = blue(v);
          dst[1] = green(v);
          dst[2] = red(v);
          dst[3] = h.masks[3] ? alpha(v) : 255;
        }
        break;
    }
  }
}

// RLE8 and RLE4. Pixels the data skips keep index 0. Every step consumes at
// least two bytes, so the loop ends with the data at the latest.
void DecodeRle(std::span<const uint8_t> data, const DibHeader& h, Picture& pic,
               const char* format) {
  const bool four = h.compression == kRle4;
  const int64_t w = h.width, rows = h.height;
  int64_t x = 0, y = 0;
  size_t pos = 0;
  auto put = [&](uint8_t index) {
    if (x < w && y < rows) pic.row(PictureRow(h, y))[x] = index;
    ++x;
  };
  while (y < rows) {
    if (data.size() - pos < 2) ThrowInvalid(format, "truncated RLE data");
    const uint8_t count = data[pos], value = data[pos + 1];
    pos += 2;
    if (count > 0) {
      // A run never spills into the next row.
      const int64_t n = std::min<int64_t>(count, std::max<int64_t>(w - x, 0));
      for (int64_t i = 0; i < n; ++i) put(four ? (i & 1 ? value & 15 : value >> 4) : value);
      x += count - n;
      continue;
    }
    if (value == 0) {  // end of line
      x = 0;
      ++y;
    } else if (value == 1) {  // end of bitmap
      break;
    } else if (value == 2) {  // move right and up
      if (data.size() - pos < 2) ThrowInvalid(format, "truncated RLE data");
      x += data[pos];
      y += data[pos + 1];
      pos += 2;
    } else {  // a literal run, padded to two bytes
      const size_t bytes = four ? (value + 1u) / 2 : value;
      if (data.size() - pos < bytes) ThrowInvalid(format, "truncated RLE data");
      const uint8_t* src = data.data() + pos;
      for (int i = 0; i < value; ++i) {
        if (x >= w) break;
        put(four ? (i & 1 ? src[i / 2] & 15 : src[i / 2] >> 4) : src[i]);
      }
      x = std::min<int64_t>(x, w);
      pos += std::min(data.size() - pos, (bytes + 1) & ~size_t{1});
    }
  }
}

}  // namespace

uint64_t DibStride(int64_t width, int bitCount) {
  return (static_cast<uint64_t>(width) * static_cast<uint64_t>(bitCount) + 31) / 32 * 4;
}

DibHeader ParseDibHeader(std::span<const uint8_t> dib, const char* format) {
  ByteReader in(dib, format);
  DibHeader h;
  h.headerSize = in.u32();
  if (h.headerSize < 12 || (h.headerSize > 12 && h.headerSize < 16)) return h;
  // Missing fields of a short OS/2 2.x header read as zero.
  uint8_t f[124] = {};
  const size_t stored = std::min<size_t>(h.headerSize, sizeof f);
  in.skip(h.headerSize - 4u);
  std::memcpy(f, dib.data(), stored);

  if (h.headerSize == 12) {
    h.core = true;
    h.width = LoadLE16(f + 4);
    h.height = LoadLE16(f + 6);
    h.bitCount = LoadLE16(f + 10);
    h.paletteEntrySize = 3;
  } else {
    h.os2 = IsOs2Size(h.headerSize);
    h.width = static_cast<int32_t>(LoadLE32(f + 4));
    h.height = static_cast<int32_t>(LoadLE32(f + 8));
    h.bitCount = LoadLE16(f + 14);
    h.compression = LoadLE32(f + 16);
    h.colorsUsed = LoadLE32(f + 32);
    if (h.height < 0) {
      h.topDown = true;
      h.height = -h.height;
    }
  }

  const bool bitfields =
      !h.os2 && (h.compression == kBitfields || h.compression == kAlphaBitfields);
  if (bitfields) {
    h.hasMasks = true;
    const int count = h.compression == kAlphaBitfields ? 4 : 3;
    if (h.headerSize >= 52) {
      for (int i = 0; i < 3; ++i) h.masks[i] = LoadLE32(f + 40 + 4 * i);
      if (h.headerSize >= 56) h.masks[3] = LoadLE32(f + 52);
    } else {
      h.maskBytes = 4u * count;
      for (int i = 0; i < count; ++i) h.masks[i] = in.u32();
    }
  } else if (h.bitCount == 16) {
    h.hasMasks = true;
    h.masks[0] = 0x7C00;
    h.masks[1] = 0x03E0;
    h.masks[2] = 0x001F;
  }

  if (h.bitCount >= 1 && h.bitCount <= 8) {
    const uint32_t full = 1u << h.bitCount;
    h.paletteStored = h.colorsUsed ? h.colorsUsed : full;
    h.paletteUsed = static_cast<uint32_t>(std::min<uint64_t>(h.paletteStored, full));
  } else {
    h.paletteStored = h.colorsUsed;
  }
  return h;
}

HeaderProblem DibHeaderProblem(const DibHeader& h) {
  if (h.headerSize < 12 || (h.headerSize > 12 && h.headerSize < 16)) return {"unknown header size"};
  // A width or height of 0 is a picture without pixels, read as such.
  if (h.width < 0) return {"bad width"};
  // Embedded JPEG and PNG come with a bit count of 0, so they go first.
  if (h.compression == kJpeg) return {h.os2 ? "RLE24 compression" : "JPEG compression", true};
  if (h.compression == kPng) return {"PNG compression", true};
  const int b = h.bitCount;
  if (b == 2) return {"2 bits per pixel", true};
  if (b == 64) return {"64 bits per pixel", true};
  const bool depthKnown = h.core ? (b == 1 || b == 4 || b == 8 || b == 24)
                                 : (b == 1 || b == 4 || b == 8 || b == 16 || b == 24 || b == 32);
  if (!depthKnown) return {"bad bit depth"};
  switch (h.compression) {
    case kRgb:
      break;
    case kRle8:
      if (b != 8) return {"RLE8 needs 8 bits per pixel"};
      break;
    case kRle4:
      if (b != 4) return {"RLE4 needs 4 bits per pixel"};
      break;
    case kBitfields:
    case kAlphaBitfields:
      if (h.os2) return {"Huffman 1D compression", true};
      if (b != 16 && b != 32) return {"bit fields need 16 or 32 bits per pixel"};
      break;
    default:
      return {"unknown compression"};
  }
  if (h.hasMasks) {
    for (uint32_t m : h.masks)
      if (!MaskUsable(m, b)) return {"bad colour masks"};
    if ((h.masks[0] | h.masks[1] | h.masks[2]) == 0) return {"bad colour masks"};
  }
  return {};
}

uint64_t DefaultPixelOffset(const DibHeader& h) {
  return uint64_t{h.headerSize} + h.maskBytes + h.paletteStored * h.paletteEntrySize;
}

Picture DecodeDib(std::span<const uint8_t> dib, const DibHeader& h, uint64_t pixelOffset,
                  const char* format) {
  const bool indexed = h.bitCount <= 8;
  // Only an alpha mask makes the fourth byte an opacity; a 32-bit bitmap
  // without one leaves it unused.
  const bool alpha = h.hasMasks && h.masks[3] != 0 && (h.bitCount == 16 || h.bitCount == 32);
  const PixelFormat layout = indexed                     ? PixelFormat::Palette8
                             : h.bitCount == 32 || alpha ? PixelFormat::Bgra32
                                                         : PixelFormat::Bgr24;
  const SourceDepth depth = indexed            ? SourceDepth::Bits8
                            : h.bitCount == 32 ? SourceDepth::Bits32
                                               : SourceDepth::Bits24;
  CheckPictureSize(h.width, h.height, layout == PixelFormat::Bgra32 ? 4 : indexed ? 1 : 3);
  if (pixelOffset > dib.size()) ThrowInvalid(format, "pixel data outside the file");
  const auto data = dib.subspan(static_cast<size_t>(pixelOffset));

  std::vector<Rgb> palette;
  if (indexed) palette = ReadPalette(dib, h, format);
  const bool rle = h.compression == kRle8 || h.compression == kRle4;
  if (!rle && h.width > 0 && h.height > 0) {
    // Uncompressed data is checked against the file before anything is allocated.
    const uint64_t need = DibStride(h.width, h.bitCount) * static_cast<uint64_t>(h.height - 1) +
                          (static_cast<uint64_t>(h.width) * h.bitCount + 7) / 8;
    if (data.size() < need) ThrowInvalid(format, "truncated pixel data");
  }
  Picture pic =
      Picture::Make(static_cast<int32_t>(h.width), static_cast<int32_t>(h.height), layout, depth);
  pic.palette = std::move(palette);
  pic.alpha = alpha;
  if (pic.empty()) return pic;
  if (rle)
    DecodeRle(data, h, pic, format);
  else
    DecodeRows(data, h, pic);
  if (indexed) CheckIndices(pic, format);
  if (alpha) {
    // Writers that knew no alpha leave it all 0; such a bitmap is opaque.
    bool any = false;
    for (size_t i = 3; i < pic.pixels.size() && !any; i += 4) any = pic.pixels[i] != 0;
    pic.alpha = any;
  }
  return pic;
}

}  // namespace tessaro::dib

namespace tessaro {

namespace {

struct BmpFileHeader {
  uint16_t magic = 0;
  uint32_t pixelOffset = 0;
};

constexpr uint16_t kBmpMagic = 0x4D42;  // "BM"
constexpr uint32_t kFileHeaderSize = 14;

}  // namespace

Picture ReadBmp(Bytes file) {
  ByteReader in(file, "BMP");
  BmpFileHeader fh;
  fh.magic = in.u16();
  in.skip(8);  // file size (often wrong) and two reserved words
  fh.pixelOffset = in.u32();
  if (fh.magic != kBmpMagic) ThrowInvalid("BMP", "not a bitmap");

  const auto dib = file.subspan(kFileHeaderSize);
  const dib::DibHeader h = dib::ParseDibHeader(dib, "BMP");
  if (auto problem = dib::DibHeaderProblem(h); problem.what) ThrowProblem("BMP", problem);
  // An offset of 0 is written by some programs for "right after the palette".
  uint64_t offset = dib::DefaultPixelOffset(h);
  if (fh.pixelOffset != 0) {
    if (fh.pixelOffset < kFileHeaderSize + uint64_t{h.headerSize})
      ThrowInvalid("BMP", "pixel data inside the header");
    offset = fh.pixelOffset - kFileHeaderSize;
  }
  return dib::DecodeDib(dib, h, offset, "BMP");
}

Picture ReadDib(Bytes dibBytes, uint32_t pixelOffset) {
  const dib::DibHeader h = dib::ParseDibHeader(dibBytes, "BMP");
  if (auto problem = dib::DibHeaderProblem(h); problem.what) ThrowProblem("BMP", problem);
  const uint64_t offset = pixelOffset != 0 ? pixelOffset : dib::DefaultPixelOffset(h);
  if (offset < h.headerSize) ThrowInvalid("BMP", "pixel data inside the header");
  return dib::DecodeDib(dibBytes, h, offset, "BMP");
}

}  // namespace tessaro
