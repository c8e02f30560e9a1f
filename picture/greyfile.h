// Reading the grey working file into a picture that is reused pass after pass.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "picture/picture.h"

namespace tessaro {

// Reads the grey file into `out`, reusing its storage. False when no file
// exists. acceptSize sees the size before anything is read and may throw to
// refuse it. On every failure `out` is left as it was.
bool ReadGreyBitmapInto(const std::string& path, Picture& out,
                        const std::function<void(int32_t width, int32_t height)>& acceptSize = {});

}  // namespace tessaro
