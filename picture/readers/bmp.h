// SPDX-License-Identifier: GPL-3.0-or-later
// Device-independent bitmaps: the part of the BMP reader that the icon
// reader shares (an icon image is a DIB with a doubled height and a mask).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "picture/picture.h"
#include "picture/readers/problem.h"

namespace tessaro::dib {

enum Compression : uint32_t {
  kRgb = 0,
  kRle8 = 1,
  kRle4 = 2,
  kBitfields = 3,  // OS/2 2.x: Huffman 1D
  kJpeg = 4,       // OS/2 2.x: RLE24
  kPng = 5,
  kAlphaBitfields = 6,
};

struct DibHeader {
  uint32_t headerSize = 0;
  int64_t width = 0;
  int64_t height = 0;  // number of rows; the sign is in topDown
  bool topDown = false;
  uint16_t bitCount = 0;
  uint32_t compression = kRgb;
  uint32_t colorsUsed = 0;
  bool core = false;  // OS/2 1.x core header: 16-bit sizes, 3-byte palette entries
  bool os2 = false;   // OS/2 2.x header: compression codes 3 and 4 mean something else
  // Red, green, blue, alpha; used when hasMasks.
  uint32_t masks[4] = {};
  bool hasMasks = false;
  uint32_t maskBytes = 0;  // masks stored after a 40-byte header
  // Palette entries stored after the header and masks, and how many of them
  // a pixel may name (at most 1 << bitCount).
  uint64_t paletteStored = 0;
  uint32_t paletteUsed = 0;
  uint32_t paletteEntrySize = 4;
};

// Reads the info header at the start of dib. Throws PictureError when the
// header is cut off. `format` names the file in messages ("BMP", "icon").
DibHeader ParseDibHeader(std::span<const uint8_t> dib, const char* format);

// Why a parsed header cannot be decoded. Pure: looks at the fields only.
HeaderProblem DibHeaderProblem(const DibHeader& h);

// Where the pixels start when nothing says otherwise: after the header, the
// masks and the palette. May lie past the end of a damaged file.
uint64_t DefaultPixelOffset(const DibHeader& h);

// Bytes in one stored row (rows are padded to 4 bytes).
uint64_t DibStride(int64_t width, int bitCount);

// Decodes the pixels of a header without problems. pixelOffset counts from
// the start of dib. Palette pictures come out as Palette8, 16 and 24 bits as
// Bgr24, 32 bits as Bgra32 (the fourth byte as stored, or the alpha mask's
// value).
Picture DecodeDib(std::span<const uint8_t> dib, const DibHeader& h, uint64_t pixelOffset,
                  const char* format);

}  // namespace tessaro::dib
