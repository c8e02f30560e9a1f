// SPDX-License-Identifier: GPL-3.0-or-later
// GIF through giflib, row by row as the file is read: the first frame,
// placed on the logical screen.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "picture/readers/problem.h"
#include "picture/readers/readers.h"

namespace tessaro {

namespace {

struct Source {
  ByteSource& file;
  int lastLength = 0;  // asked for by the last read
  int lastRead = 0;    // and given
  int lastByte = -1;   // the last byte given
};

int OnRead(GifFileType* gif, GifByteType* out, int length) {
  auto* src = static_cast<Source*>(gif->UserData);
  src->lastLength = length;
  src->lastRead = 0;
  if (length <= 0) return 0;
  const size_t n = src->file.Read(out, static_cast<size_t>(length));
  if (n > 0) src->lastByte = out[n - 1];
  src->lastRead = static_cast<int>(n);
  return static_cast<int>(n);
}

// giflib's error in words. Reading from memory cannot fail, so a failed
// read means the file ended early, or, at the end of an image descriptor
// whose last byte read is over 8, an LZW minimum code size giflib refuses.
// giflib does not always set an error for a short read.
[[noreturn]] void Fail(int error, const Source& src, bool inDescriptor = false) {
  if (const std::string* failed = src.file.Error())
    throw PictureError(*failed, PictureError::Kind::Unreadable);
  if (src.lastRead < src.lastLength) ThrowInvalid("GIF", "truncated data");
  if (error == D_GIF_ERR_READ_FAILED && inDescriptor && src.lastLength == 1 && src.lastByte > 8)
    ThrowInvalid("GIF", "LZW minimum code size " + std::to_string(src.lastByte) + " (at most 8)");
  const char* text = GifErrorString(error);
  throw PictureError("GIF error: " + (text != nullptr
                                          ? std::string(text)
                                          : "unknown error (code " + std::to_string(error) + ")"));
}

struct Closer {
  GifFileType* gif;
  ~Closer() {
    int error = 0;
    DGifCloseFile(gif, &error);
  }
};

}  // namespace

Picture ReadGif(Bytes file) {
  MemorySource source(file);
  return ReadGifFrom(source, {});
}

Picture ReadGifFrom(ByteSource& file, const Sampler& sampler) {
  Source src{file};
  int error = 0;
  GifFileType* gif = DGifOpen(&src, OnRead, &error);
  if (gif == nullptr) Fail(error, src);
  Closer closer{gif};
  // The logical screen is what we allocate; a huge one is refused before
  // anything else is read.
  CheckPictureSize(gif->SWidth, gif->SHeight, 1);

  int transparent = -1;
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) Fail(gif->Error, src);
    if (type == TERMINATE_RECORD_TYPE) throw PictureError("No image in GIF file");
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) Fail(gif->Error, src);
      if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4) {
        GraphicsControlBlock gcb{};
        if (DGifExtensionToGCB(block[0], block + 1, &gcb) == GIF_OK)
          transparent = gcb.TransparentColor;
      }
      while (block != nullptr)
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) Fail(gif->Error, src);
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif) == GIF_ERROR) Fail(gif->Error, src, true);
    // The descriptor's last byte read is the code size. giflib takes 0, then
    // runs out of codes and blames the image's end.
    if (src.lastLength == 1 && src.lastRead == 1 && src.lastByte == 0)
      ThrowInvalid("GIF", "LZW minimum code size 0 (at least 1)");
    break;
  }

  const GifImageDesc& frame = gif->Image;
  // A frame that reaches past the screen widens the picture instead of
  // losing its edge.
  const int64_t width = std::max<int64_t>(gif->SWidth, int64_t{frame.Left} + frame.Width);
  const int64_t height = std::max<int64_t>(gif->SHeight, int64_t{frame.Top} + frame.Height);
  if (width > gif->SWidth || height > gif->SHeight) {
    try {
      CheckPictureSize(width, height, 1);
    } catch (const PictureError&) {
      throw PictureError("GIF frame " + std::to_string(frame.Width) + " x " +
                         std::to_string(frame.Height) + " at " + std::to_string(frame.Left) + "," +
                         std::to_string(frame.Top) + " lies outside the " +
                         std::to_string(gif->SWidth) + " x " + std::to_string(gif->SHeight) +
                         " screen");
    }
  }
  CheckPictureSize(width, height, 1);
  std::optional<PixelSample> sample;
  if (sampler) sample = sampler(static_cast<int32_t>(width), static_cast<int32_t>(height), 1);
  Picture pic = sample ? Picture::Make(static_cast<int32_t>(sample->columns.size()),
                                       static_cast<int32_t>(sample->rows.size()),
                                       PixelFormat::Palette8, SourceDepth::Bits8)
                       : Picture::Make(static_cast<int32_t>(width), static_cast<int32_t>(height),
                                       PixelFormat::Palette8, SourceDepth::Bits8);

  // The frame's own palette wins over the global one. Every index a byte
  // can hold gets an entry, as pixels may use indexes past the palette.
  const ColorMapObject* map = frame.ColorMap != nullptr ? frame.ColorMap : gif->SColorMap;
  pic.palette.assign(256, Rgb{});
  if (map != nullptr) {
    for (int i = 0; i < map->ColorCount && i < 256; ++i)
      pic.palette[i] = Rgb{map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue};
  } else {
    for (int i = 0; i < 256; ++i) pic.palette[i] = Rgb{uint8_t(i), uint8_t(i), uint8_t(i)};
  }

  // What the frame does not cover shows through as transparent, or as the
  // screen's background colour when nothing is transparent.
  const int fill = transparent >= 0 ? transparent : gif->SBackGroundColor;
  if (transparent >= 0 && transparent < 256) pic.transparentIndex = transparent;
  std::fill(pic.pixels.begin(), pic.pixels.end(), static_cast<uint8_t>(fill & 0xFF));
  if (frame.Width <= 0 || frame.Height <= 0) return pic;

  std::vector<GifPixelType> line(static_cast<size_t>(frame.Width));
  // Sampled: each frame row is laid on a whole screen row, whose kept
  // pixels are taken.
  std::optional<SampledRows> keep;
  std::vector<uint8_t> screenRow;
  if (sample) {
    keep.emplace(*sample, pic);
    screenRow.assign(static_cast<size_t>(width), static_cast<uint8_t>(fill & 0xFF));
  }
  auto readRow = [&](int y) {
    if (DGifGetLine(gif, line.data(), frame.Width) == GIF_ERROR) Fail(gif->Error, src);
    if (!keep) {
      std::memcpy(pic.row(frame.Top + y) + frame.Left, line.data(), line.size());
    } else if (keep->Wanted(frame.Top + y)) {
      std::memcpy(screenRow.data() + frame.Left, line.data(), line.size());
      keep->Put(frame.Top + y, screenRow.data());
    }
  };
  if (frame.Interlace) {
    static constexpr int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
      for (int y = start[pass]; y < frame.Height; y += step[pass]) readRow(y);
  } else {
    for (int y = 0; y < frame.Height; ++y) readRow(y);
  }
  return pic;
}

}  // namespace tessaro
