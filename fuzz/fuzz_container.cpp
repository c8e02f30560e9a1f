// SPDX-License-Identifier: GPL-3.0-or-later
// A plug-in's answer turned into a picture. The input is the container's
// fields (little-endian: width, height, bytesPerRow, planes, bitsPerPlane,
// 16 bytes of colour-space name, one byte of flags) followed by the pixels.
// The program cannot know how long a plug-in's buffer is, so the buffer
// given here is exactly as long as the fields say, and a read past it is a
// finding.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "picture/plugins.h"

using namespace tessaro;

namespace {

constexpr size_t kFields = 4 + 4 + 8 + 4 + 4 + 16 + 1;
constexpr int64_t kMostBuffer = int64_t{16} << 10;
constexpr int64_t kMostLegalStride = int64_t{30000} * 64 + 4096;

template <typename T>
T Take(const uint8_t*& p) {
  T v{};
  std::memcpy(&v, p, sizeof v);
  p += sizeof v;
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kFields) return 0;
  const uint8_t* p = data;
  TImageContainer image{};
  image.size = sizeof image;
  image.version = TESSARO_IMAGE_CONTAINER_VERSION;
  image.width = Take<int32_t>(p);
  image.height = Take<int32_t>(p);
  image.bytesPerRow = Take<int64_t>(p);
  image.planes = Take<int32_t>(p);
  image.bitsPerPlane = Take<int32_t>(p);
  std::memcpy(image.colorSpace, p, sizeof image.colorSpace);
  p += sizeof image.colorSpace;
  const uint8_t flags = *p++;
  const size_t given = size - kFields;

  // The bytes the rows span: (height - 1) strides and one row of pixels.
  int64_t needed = 0;
  bool huge = false;
  if (image.width > 0 && image.height > 0 && image.planes > 0) {
    const int64_t row = int64_t{image.width} * image.planes;
    huge = __builtin_mul_overflow(image.bytesPerRow, int64_t{image.height} - 1, &needed) ||
           __builtin_add_overflow(needed, row, &needed) || needed > kMostBuffer;
  }
  std::vector<uint8_t> pixels;
  if (huge) {
    // A legal layout that large is too slow to fuzz; a stride no picture
    // within the limits could need (30000 pixels of 64 planes and a page of
    // padding) must be refused before any row is read.
    if (image.bytesPerRow >= 0 && image.bytesPerRow <= kMostLegalStride) return 0;
    pixels.assign(1, 0);
  } else {
    pixels.assign(static_cast<size_t>(needed > 0 ? needed : 1), 0);
    std::memcpy(pixels.data(), p, std::min(given, pixels.size()));
  }
  image.pixels = (flags & 1) ? nullptr : pixels.data();
  try {
    PictureFromContainer(image);
  } catch (const PictureError&) {
  }
  return 0;
}
