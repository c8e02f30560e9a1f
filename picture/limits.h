// SPDX-License-Identifier: GPL-3.0-or-later
// Every cap on what a picture file may make us read, decode or allocate, in
// one place: the readers, the facility and the plug-ins check against these,
// and the messages are built from them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tessaro {

// A picture's size, checked before anything is allocated.
inline constexpr int64_t MaxPictureSide = 30000;
inline constexpr int64_t MaxPictureBytes = int64_t{256} << 20;

// No picture the readers accept comes near this; a bigger file is refused
// before it is read rather than filling memory.
inline constexpr int64_t MaxFileBytes = int64_t{512} << 20;

// A progressive JPEG may hold any number of scans, and libjpeg decodes each
// over the whole picture: thousands of tiny ones take minutes, and so do a
// few hundred over a big picture. Real files have a dozen or so.
inline constexpr int MaxJpegScans = 1000;
inline constexpr uint64_t MaxJpegScanBlocks = uint64_t{1} << 28;  // scans x 8 x 8 blocks

// libmng keeps whole images of its own besides our canvas (up to 8 bytes a
// pixel for 16-bit data); this bounds all of it together, so a file whose
// inner images claim more than the canvas cannot exhaust memory.
inline constexpr size_t MngMemoryBudget = size_t{1} << 30;

// Ancillary PNG chunks (text, ICC profiles) are no use to us; this keeps a
// hostile file from making libpng hold much memory for them.
inline constexpr size_t MaxPngChunkBytes = size_t{16} << 20;
inline constexpr uint32_t MaxPngAncillaryChunks = 1000;

// OpenJPEG holds each decoded sample as a 32-bit integer; this bounds what it
// may allocate for the components we ask for.
inline constexpr int64_t MaxJp2DecodeBytes = int64_t{1} << 30;

}  // namespace tessaro
