// SPDX-License-Identifier: GPL-3.0-or-later
// The grey working file: a 24-bit uncompressed BMP, bottom row first, rows
// padded to 4 bytes. Only we write it, but it lives in the working directory
// where others may write too, so the reader checks every header field against
// the file's real size and the writer never follows a link planted at its name.
#include "picture/greyfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "core/fd.h"
#include "picture/bytes.h"

namespace tessaro {
namespace {

constexpr uint32_t FileHeaderBytes = 14;
constexpr uint32_t InfoHeaderBytes = 40;
constexpr uint32_t PixelOffset = FileHeaderBytes + InfoHeaderBytes;

void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint64_t RowBytes(int64_t width) {
  return (static_cast<uint64_t>(width) * 3 + 3) & ~uint64_t{3};
}

bool WriteAll(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

[[noreturn]] void Damaged(const std::string& path, const char* why) {
  throw PictureError("Grey bitmap file " + path + " is damaged: " + why);
}

}  // namespace

void WriteGreyBitmap(const std::string& path, const Picture& grey) {
  const std::string cannot = "Cannot create file " + path;
  const uint64_t rowBytes = RowBytes(grey.width);
  const uint64_t dataBytes = rowBytes * static_cast<uint64_t>(std::max(grey.height, 0));
  if (grey.width < 0 || grey.height < 0 || PixelOffset + dataBytes > UINT32_MAX ||
      grey.pixels.size() < grey.stride() * static_cast<size_t>(std::max(grey.height, 0)))
    throw PictureError(cannot, PictureError::Kind::Unreadable);

  std::vector<uint8_t> file(PixelOffset + dataBytes, 0);
  uint8_t* h = file.data();
  h[0] = 'B';
  h[1] = 'M';
  Put32(h + 2, static_cast<uint32_t>(file.size()));
  Put32(h + 10, PixelOffset);
  Put32(h + 14, InfoHeaderBytes);
  Put32(h + 18, static_cast<uint32_t>(grey.width));
  Put32(h + 22, static_cast<uint32_t>(grey.height));  // positive: bottom row first
  Put16(h + 26, 1);                                   // planes
  Put16(h + 28, 24);                                  // bits per pixel
  Put32(h + 34, static_cast<uint32_t>(dataBytes));    // no compression, so the size is exact
  for (int32_t y = 0; grey.width > 0 && y < grey.height; ++y) {
    uint8_t* out = h + PixelOffset + rowBytes * static_cast<uint64_t>(grey.height - 1 - y);
    if (grey.format == PixelFormat::Bgr24) {
      std::memcpy(out, grey.row(y), grey.stride());
    } else {
      for (int32_t x = 0; x < grey.width; ++x, out += 3) {
        const Rgb c = grey.at(x, y);
        out[0] = c.b;
        out[1] = c.g;
        out[2] = c.r;
      }
    }
  }

  // Remove the old file first, then create afresh without following a link
  // someone may have put at this name meanwhile (O_EXCL refuses any name
  // that exists again by then, a hard link included).
  ::unlink(path.c_str());
  UniqueFd fd(::open(path.c_str(),
                     O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666));
  if (fd.get() < 0) throw PictureError(cannot, PictureError::Kind::Unreadable);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
    throw PictureError(cannot, PictureError::Kind::Unreadable);
  if (!WriteAll(fd.get(), file.data(), file.size()) || !fd.Close()) {
    // A half-written file would fail every later level pass; no file at all
    // just leaves the levels as they are.
    ::unlink(path.c_str());
    throw PictureError(cannot, PictureError::Kind::Unreadable);
  }
}

bool ReadGreyBitmapInto(const std::string& path, Picture& out,
                        const std::function<void(int32_t, int32_t)>& acceptSize,
                        GreyReadBuffer* buffer) {
  // Non-blocking, so that a FIFO at this name cannot hang the window.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT) return false;
    throw PictureError("Cannot open file " + path, PictureError::Kind::Unreadable);
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0)
    throw PictureError("Cannot open file " + path, PictureError::Kind::Unreadable);
  if (!S_ISREG(st.st_mode)) Damaged(path, "not a regular file");
  const uint64_t fileSize = static_cast<uint64_t>(st.st_size);

  uint8_t h[PixelOffset];
  if (fileSize < PixelOffset) Damaged(path, "too short for its headers");
  if (!ReadAllAt(fd.get(), h, PixelOffset, 0))
    throw PictureError("Cannot read file " + path, PictureError::Kind::Unreadable);
  if (h[0] != 'B' || h[1] != 'M') Damaged(path, "not a BMP file");
  if (LoadLE32(h + 2) != fileSize) Damaged(path, "file size does not match its header");
  const uint32_t offset = LoadLE32(h + 10);
  if (offset < PixelOffset || offset > fileSize) Damaged(path, "pixel offset out of range");
  if (LoadLE32(h + 14) != InfoHeaderBytes) Damaged(path, "unexpected information header");
  const int32_t width = static_cast<int32_t>(LoadLE32(h + 18));
  const int32_t height = static_cast<int32_t>(LoadLE32(h + 22));
  if (width < 0 || height < 0) Damaged(path, "negative width or height");
  if (LoadLE16(h + 26) != 1 || LoadLE16(h + 28) != 24 || LoadLE32(h + 30) != 0)
    Damaged(path, "not an uncompressed 24-bit bitmap");
  const uint64_t rowBytes = RowBytes(width);
  const uint64_t dataBytes = rowBytes * static_cast<uint64_t>(height);
  const uint32_t imageSize = LoadLE32(h + 34);
  if (imageSize != 0 && imageSize != dataBytes) Damaged(path, "image size does not match");
  if (dataBytes > fileSize - offset) Damaged(path, "pixel data cut short");
  CheckPictureSize(width, height, 3);
  if (acceptSize) acceptSize(width, height);

  // `out` changes only once the whole file has been read.
  GreyReadBuffer own;
  std::vector<uint8_t>& data = (buffer ? *buffer : own).data;
  data.resize(dataBytes);
  const bool ok =
      dataBytes == 0 || ReadAllAt(fd.get(), data.data(), data.size(), static_cast<off_t>(offset));
  if (ok) {
    out.width = width;
    out.height = height;
    out.format = PixelFormat::Bgr24;
    out.depth = SourceDepth::Bits24;
    out.palette.clear();
    out.pixels.resize(out.stride() * static_cast<size_t>(height));
    for (int32_t y = 0; width > 0 && y < height; ++y)
      std::memcpy(out.row(y), data.data() + rowBytes * static_cast<uint64_t>(height - 1 - y),
                  out.stride());
  }
  if (data.capacity() > (size_t{4} << 20)) std::vector<uint8_t>().swap(data);
  if (!ok) throw PictureError("Cannot read file " + path, PictureError::Kind::Unreadable);
  return true;
}

std::optional<Picture> ReadGreyBitmap(const std::string& path) {
  Picture pic;
  if (!ReadGreyBitmapInto(path, pic)) return std::nullopt;
  return pic;
}

}  // namespace tessaro
