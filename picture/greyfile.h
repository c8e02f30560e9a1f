// The grey working file: 24-bit uncompressed BMP, bottom row first, rows
// padded to 4 bytes, read back before every level pass.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "picture/picture.h"

namespace tessaro {

inline constexpr const char* TempBitmapName = "tmpwfrxr.bmp";

// Throws PictureError("Cannot create file " + path).
void WriteGreyBitmap(const std::string& path, const Picture& grey);
// Nothing when no file exists; throws PictureError when it cannot be read or
// any header field disagrees with the file.
std::optional<Picture> ReadGreyBitmap(const std::string& path);

// Reads the grey file into `out`, reusing its storage. False when no file
// exists. acceptSize sees the size before anything is read and may throw to
// refuse it. On every failure `out` is left as it was.
bool ReadGreyBitmapInto(const std::string& path, Picture& out,
                        const std::function<void(int32_t width, int32_t height)>& acceptSize = {});

}  // namespace tessaro
