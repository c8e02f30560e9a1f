// SPDX-License-Identifier: GPL-3.0-or-later
// The grey working file: 24-bit uncompressed BMP, bottom row first, rows
// padded to 4 bytes, read back before every level pass.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "picture/picture.h"

namespace tessaro {

inline constexpr const char* TempBitmapName = "tmpwfrxr.bmp";

// Throws PictureError("Cannot create file " + path).
void WriteGreyBitmap(const std::string& path, const Picture& grey);
// Nothing when no file exists; throws PictureError when it cannot be read or
// any header field disagrees with the file.
std::optional<Picture> ReadGreyBitmap(const std::string& path);

// Storage for reading the grey file, kept between level passes by whoever
// runs them: fresh memory on every pass costs more in page faults than the
// pass itself.
struct GreyReadBuffer {
  std::vector<uint8_t> data;
};

// Reads the grey file into `out`, reusing its storage (and `buffer`'s, when
// given). False when no file exists. acceptSize sees the size before
// anything is read and may throw to refuse it. On every failure `out` is
// left as it was.
bool ReadGreyBitmapInto(const std::string& path, Picture& out,
                        const std::function<void(int32_t width, int32_t height)>& acceptSize = {},
                        GreyReadBuffer* buffer = nullptr);

}  // namespace tessaro
