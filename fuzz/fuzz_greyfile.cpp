// SPDX-License-Identifier: GPL-3.0-or-later
// The grey working file, as a damaged or foreign file at its name: read
// twice into the same picture, as pass after pass reuses it, first with no
// size check of the caller's, then with the level pass's.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "picture/greyfile.h"

using namespace tessaro;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = [] {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir ? dir : "/tmp") + "/tessaro-fuzz-grey-" + std::to_string(getpid()) +
           ".bmp";
  }();
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
  } else {
    return 0;
  }
  Picture pic;
  for (int pass = 0; pass < 2; ++pass) {
    try {
      if (pass == 0) {
        ReadGreyBitmapInto(path, pic);
      } else {
        ReadGreyBitmapInto(path, pic, [](int32_t width, int32_t height) {
          // The level pass takes no more than the fitted picture's grid.
          if (width > 200 || height > 233) throw PictureError("The grey picture does not fit");
        });
      }
    } catch (const PictureError&) {
    }
  }
  std::remove(path.c_str());
  return 0;
}
