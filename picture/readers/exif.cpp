// SPDX-License-Identifier: GPL-3.0-or-later
// The orientation tag of a JPEG file's EXIF block, read with every offset
// checked against the block.
#include <cstring>

#include "picture/readers/readers.h"

namespace tessaro {

namespace {

constexpr uint16_t OrientationTag = 0x0112;
constexpr uint16_t ShortType = 3;

[[noreturn]] void Invalid(const char* what) {
  throw PictureError(std::string("Invalid EXIF block: ") + what, PictureError::Kind::Invalid);
}

}  // namespace

int ExifOrientation(Bytes app1) {
  static constexpr uint8_t signature[6] = {'E', 'x', 'i', 'f', 0, 0};
  if (app1.size() < 6 || std::memcmp(app1.data(), signature, 6) != 0) return 1;  // not EXIF
  const Bytes tiff = app1.subspan(6);
  if (tiff.size() < 8) Invalid("truncated header");
  bool big = false;
  if (tiff[0] == 'M' && tiff[1] == 'M')
    big = true;
  else if (tiff[0] != 'I' || tiff[1] != 'I')
    Invalid("unknown byte order");
  auto u16 = [&](size_t at) {
    return static_cast<uint16_t>(big ? tiff[at] << 8 | tiff[at + 1] : tiff[at] | tiff[at + 1] << 8);
  };
  auto u32 = [&](size_t at) {
    return big ? uint32_t{u16(at)} << 16 | u16(at + 2) : uint32_t{u16(at + 2)} << 16 | u16(at);
  };
  if (u16(2) != 42) Invalid("bad TIFF marker");

  const uint64_t ifd = u32(4);
  if (ifd < 8 || ifd + 2 > tiff.size()) Invalid("directory outside the block");
  const uint64_t count = u16(static_cast<size_t>(ifd));
  if (ifd + 2 + count * 12 > tiff.size()) Invalid("directory runs past the block");
  for (uint64_t i = 0; i < count; ++i) {
    const auto at = static_cast<size_t>(ifd + 2 + i * 12);
    if (u16(at) != OrientationTag) continue;
    if (u16(at + 2) != ShortType || u32(at + 4) != 1) Invalid("bad orientation entry");
    const int value = u16(at + 8);
    // 0 and the other unassigned values are written by some programs for
    // "unknown": the picture stays as stored.
    return value >= 1 && value <= 8 ? value : 1;
  }
  return 1;
}

}  // namespace tessaro
