// SPDX-License-Identifier: GPL-3.0-or-later
// ICO and CUR: a directory of images, each a DIB with an AND mask below its
// colours (the DIB's height counts both) or a whole PNG file. The chosen
// image comes out as 24 bits, its transparent pixels filled with the
// transparent colour.

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "picture/bytes.h"
#include "picture/readers/bmp.h"
#include "picture/readers/problem.h"
#include "picture/readers/readers.h"

namespace tessaro {
namespace {

constexpr const char* kFormat = "icon";

constexpr uint16_t kTypeIcon = 1;
constexpr uint16_t kTypeCursor = 2;
constexpr size_t kEntrySize = 16;
constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

struct IconDirEntry {
  uint8_t width = 0;  // 0 means 256
  uint8_t height = 0;
  uint16_t planes = 0;    // cursors: hot spot x
  uint16_t bitCount = 0;  // cursors: hot spot y
  uint32_t bytes = 0;
  uint32_t offset = 0;
};

struct IconDir {
  uint16_t reserved = 0;
  uint16_t type = 0;
  uint16_t count = 0;
};

bool DirValid(const IconDir& dir) {
  return dir.reserved == 0 && (dir.type == kTypeIcon || dir.type == kTypeCursor);
}

bool IsPng(Bytes data) {
  return data.size() >= sizeof kPngSignature &&
         std::memcmp(data.data(), kPngSignature, sizeof kPngSignature) == 0;
}

// The entry's bytes. A size that runs past the end is cut to the file; the
// image's own reader then finds what is missing.
Bytes EntryData(Bytes file, const IconDirEntry& e) {
  if (e.offset >= file.size()) ThrowInvalid(kFormat, "image data outside the file");
  return file.subspan(e.offset, std::min<uint64_t>(e.bytes, file.size() - e.offset));
}

// Bits per pixel for the selection list, from the image itself: a cursor's
// directory holds its hot spot where an icon's holds the depth.
int EntryBits(Bytes file, const IconDirEntry& e, bool cursor) {
  const int fallback = cursor ? 0 : e.bitCount;
  if (e.offset >= file.size()) return fallback;
  const Bytes data = EntryData(file, e);
  if (IsPng(data)) {
    // IHDR comes first: length, type, width, height, bit depth, colour type.
    if (data.size() < 26) return fallback;
    static constexpr int kChannels[7] = {1, 0, 3, 1, 2, 0, 4};
    const uint8_t depth = data[24], type = data[25];
    return type < 7 ? depth * kChannels[type] : fallback;
  }
  if (data.size() < 16) return fallback;
  return LoadLE32(data.data()) == 12 ? LoadLE16(data.data() + 10) : LoadLE16(data.data() + 14);
}

Picture FillTransparent(const Picture& src, const std::vector<uint8_t>& clear, Rgb colour) {
  Picture out = Picture::Make(src.width, src.height, PixelFormat::Bgr24, SourceDepth::Bits24);
  for (int32_t y = 0; y < src.height; ++y) {
    uint8_t* dst = out.row(y);
    for (int32_t x = 0; x < src.width; ++x, dst += 3) {
      const bool isClear = clear[static_cast<size_t>(y) * src.width + x] != 0;
      const Rgb c = isClear ? colour : src.at(x, y);
      dst[0] = c.b;
      dst[1] = c.g;
      dst[2] = c.r;
    }
  }
  return out;
}

// Transparent where alpha is 0, if the picture carries alpha at all.
bool AlphaMask(const Picture& pic, std::vector<uint8_t>& clear) {
  if (pic.format != PixelFormat::Bgra32) return false;
  const size_t n = pic.pixels.size() / 4;
  bool any = false;
  for (size_t i = 0; i < n; ++i) any |= pic.pixels[4 * i + 3] != 0;
  if (!any) return false;
  for (size_t i = 0; i < n; ++i) clear[i] = pic.pixels[4 * i + 3] == 0;
  return true;
}

Picture ReadPngEntry(Bytes data, Rgb transparent) {
  const Picture png = ReadPng(data);
  std::vector<uint8_t> clear(static_cast<size_t>(png.width) * png.height, 0);
  AlphaMask(png, clear);
  return FillTransparent(png, clear, transparent);
}

Picture ReadDibEntry(Bytes data, Rgb transparent) {
  dib::DibHeader h = dib::ParseDibHeader(data, "icon");
  if (auto problem = dib::DibHeaderProblem(h); problem.what) ThrowProblem(kFormat, problem);
  if (h.compression != dib::kRgb && h.compression != dib::kBitfields)
    ThrowUnsupported(kFormat, "compressed image");
  // The height counts the colour rows and the mask rows. Unlike a bitmap,
  // an icon image always has pixels.
  if (h.width == 0) ThrowInvalid(kFormat, "bad width");
  h.height /= 2;
  if (h.height == 0) ThrowInvalid(kFormat, "bad height");
  const uint64_t offset = dib::DefaultPixelOffset(h);
  const Picture colours = dib::DecodeDib(data, h, offset, "icon");

  const int32_t w = colours.width, rows = colours.height;
  std::vector<uint8_t> clear(static_cast<size_t>(w) * rows, 0);
  // 32-bit images with alpha ignore their mask; those whose alpha is all 0
  // predate alpha and use it.
  const bool hasAlpha = h.compression == dib::kRgb || h.masks[3] != 0;
  if (h.bitCount == 32 && hasAlpha && AlphaMask(colours, clear))
    return FillTransparent(colours, clear, transparent);

  const uint64_t maskAt = offset + dib::DibStride(w, h.bitCount) * static_cast<uint64_t>(rows);
  const uint64_t stride = dib::DibStride(w, 1);
  const uint64_t need = stride * static_cast<uint64_t>(rows - 1) + (w + 7u) / 8;
  if (maskAt > data.size() || data.size() - maskAt < need) ThrowInvalid(kFormat, "truncated mask");
  for (int32_t r = 0; r < rows; ++r) {
    const uint8_t* bits = data.data() + maskAt + stride * r;
    const int32_t y = h.topDown ? r : rows - 1 - r;
    for (int32_t x = 0; x < w; ++x)
      clear[static_cast<size_t>(y) * w + x] = (bits[x / 8] >> (7 - x % 8)) & 1;
  }
  return FillTransparent(colours, clear, transparent);
}

}  // namespace

Picture ReadIco(Bytes file, const IconChooser& choose) {
  ByteReader in(file, kFormat);
  IconDir dir;
  dir.reserved = in.u16();
  dir.type = in.u16();
  dir.count = in.u16();
  if (!DirValid(dir)) ThrowInvalid(kFormat, "not an icon or cursor");
  if (dir.count == 0) throw PictureError("No icons in file");
  if (!in.has(uint64_t{dir.count} * kEntrySize)) ThrowInvalid(kFormat, "truncated directory");

  const bool cursor = dir.type == kTypeCursor;
  std::vector<IconDirEntry> entries(dir.count);
  std::vector<IconEntry> listed(dir.count);
  for (size_t i = 0; i < entries.size(); ++i) {
    IconDirEntry& e = entries[i];
    e.width = in.u8();
    e.height = in.u8();
    in.skip(2);  // colour count, reserved
    e.planes = in.u16();
    e.bitCount = in.u16();
    e.bytes = in.u32();
    e.offset = in.u32();
    listed[i] = IconEntry{cursor, e.width ? e.width : 256, e.height ? e.height : 256,
                          EntryBits(file, e, cursor)};
  }

  Rgb transparent{255, 0, 255};
  size_t index = 0;
  if (choose) {
    const std::optional<int> chosen = choose(listed, transparent);
    if (!chosen) throw ReadCancelled();
    if (*chosen < 0 || static_cast<size_t>(*chosen) >= entries.size())
      throw PictureError("Invalid icon selection");
    index = static_cast<size_t>(*chosen);
  }

  const Bytes data = EntryData(file, entries[index]);
  return IsPng(data) ? ReadPngEntry(data, transparent) : ReadDibEntry(data, transparent);
}

}  // namespace tessaro
