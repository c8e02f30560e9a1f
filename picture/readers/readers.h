// SPDX-License-Identifier: GPL-3.0-or-later
// The built-in readers. Each decodes a whole file already in memory and
// throws PictureError with its own message on anything it cannot read.
// None allocates more than the facility's cap (CheckPictureSize) allows.
#pragma once

#include <cstdint>
#include <span>

#include "picture/picture.h"
#include "picture/readers/stream.h"

namespace tessaro {

using Bytes = std::span<const uint8_t>;

Picture ReadIco(Bytes file, const IconChooser& choose);  // ICO, CUR
Picture ReadPng(Bytes file);                             // PNG
Picture ReadMng(Bytes file);                             // MNG: the first frame
Picture ReadHips(Bytes file);                            // HIP, HIPS
Picture ReadPcx(Bytes file);                             // PCX
Picture ReadBmp(Bytes file);                             // BMP (file header first)
Picture ReadJpeg(Bytes file);                            // JPG, JPEG, JPE
Picture ReadGif(Bytes file);                             // GIF: the first frame

// The same three, decoding row by row from `file`; with a sampler, only the
// sampled pixels are kept (the sides are still checked against the cap
// first). An interlaced PNG is kept whole.
Picture ReadPngFrom(ByteSource& file, const Sampler& sampler);
Picture ReadJpegFrom(ByteSource& file, const Sampler& sampler);
Picture ReadGifFrom(ByteSource& file, const Sampler& sampler);

// The orientation (1..8) an APP1 segment's EXIF block gives; 1 when the
// segment is not EXIF or names none. Throws PictureError on a damaged block.
int ExifOrientation(Bytes app1);

// A BMP without its 14-byte file header (an info header first), as stored
// in icon files and on clipboards; `pixelOffset` counts from the info header
// (0: right after the header and palette).
Picture ReadDib(Bytes dib, uint32_t pixelOffset = 0);

}  // namespace tessaro
