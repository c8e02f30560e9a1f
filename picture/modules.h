// SPDX-License-Identifier: GPL-3.0-or-later
// The picture readers that need a decoder library, each in a module of its
// own (core/modules.h), loaded when a picture of its format is read.
#pragma once

#include <cstdint>
#include <span>

#include "core/modules.h"
#include "picture/picture.h"
#include "picture/readers/stream.h"

namespace tessaro {

// What a reader module gives: the whole-file read and, for the readers that
// decode row by row, the read of only the rows a fit takes.
struct PictureModuleCalls {
  static constexpr uint32_t Version = 1;
  static constexpr uint32_t Kind = 0x50494354;  // "PICT"
  ModuleTableHead head;
  Picture (*read)(std::span<const uint8_t> file) = nullptr;
  Picture (*readFrom)(ByteSource& file, const Sampler& sampler) = nullptr;
};

inline constexpr ModuleName PngModule{"tessaro-png.so", "PNG pictures"};
inline constexpr ModuleName JpegModule{"tessaro-jpeg.so", "JPEG pictures"};
inline constexpr ModuleName GifModule{"tessaro-gif.so", "GIF pictures"};
inline constexpr ModuleName MngModule{"tessaro-mng.so", "MNG pictures"};

}  // namespace tessaro
