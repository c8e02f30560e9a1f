// SPDX-License-Identifier: GPL-3.0-or-later
// A picture as a reader delivers it or as the clipboard gives it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/pages.h"
#include "picture/limits.h"

namespace tessaro {

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

// How the pixels are stored in Picture::pixels (rows top first, no padding).
enum class PixelFormat {
  Palette8,  // one palette index per pixel
  Bgr24,     // blue, green, red
  Bgra32,    // blue, green, red, alpha (opacity only when Picture::alpha)
};

// The layout the picture came in, for the depth text ("8 bits", ...).
enum class SourceDepth { Bits1, Bits4, Bits8, Bits15, Bits16, Bits24, Bits32, Other };

struct Picture {
  int32_t width = 0;
  int32_t height = 0;
  PixelFormat format = PixelFormat::Bgr24;
  SourceDepth depth = SourceDepth::Bits24;
  std::vector<uint8_t, HugePageAllocator<uint8_t>> pixels;  // filled once: see core/pages.h
  std::vector<Rgb> palette;                                 // Palette8 only; at most 256 entries
  // What the file says about transparency and the way up; the facility
  // applies both (Composite, Orient) once a reader is done.
  bool alpha = false;         // Bgra32: the fourth byte is the pixel's opacity
  int transparentIndex = -1;  // Palette8: pixels of this index are transparent
  int orientation = 1;        // EXIF orientation, 1..8; 1 is upright as stored
  bool laidOver = false;      // Composite found transparent pixels and filled them

  bool empty() const { return width <= 0 || height <= 0; }
  int bytesPerPixel() const {
    return format == PixelFormat::Palette8 ? 1 : format == PixelFormat::Bgr24 ? 3 : 4;
  }
  size_t stride() const { return static_cast<size_t>(width) * bytesPerPixel(); }
  const uint8_t* row(int y) const { return pixels.data() + stride() * y; }
  uint8_t* row(int y) { return pixels.data() + stride() * y; }

  Rgb at(int x, int y) const {
    const uint8_t* p = row(y) + static_cast<size_t>(x) * bytesPerPixel();
    if (format == PixelFormat::Palette8) return *p < palette.size() ? palette[*p] : Rgb{};
    return Rgb{p[2], p[1], p[0]};
  }

  // An empty picture of the given size and format, pixels zeroed. Throws
  // PictureError when the size passes the facility's cap.
  static Picture Make(int32_t width, int32_t height, PixelFormat format, SourceDepth depth);
};

// Lays every transparent or translucent pixel over `backdrop` by its
// opacity, in place; afterwards nothing in the picture is transparent.
void Composite(Picture& p, Rgb backdrop);

// The picture turned to stand upright by its `orientation` (mirrored and/or
// rotated); afterwards orientation is 1.
void Orient(Picture& p);

// Where pixel (x, y) of the upright picture lies in a picture of width x
// height stored with `orientation`.
std::pair<int32_t, int32_t> StoredPixel(int orientation, int32_t x, int32_t y, int32_t width,
                                        int32_t height);

// The stored rows and columns a reader keeps: its picture is
// columns.size() x rows.size(), pixel (i, j) taken from stored pixel
// (columns[i], rows[j]).
struct PixelSample {
  std::vector<int32_t> rows;
  std::vector<int32_t> columns;
};

// The picture mirrored left to right, in place.
void MirrorColumns(Picture& p);

// "8 bits", "15 bits", "16 bits", "24 bits", "32 bits" or "???".
std::string DepthText(const Picture& p);

// A picture that cannot be read; what() is the message the user sees, kind()
// what sort of refusal it is.
class PictureError : public std::runtime_error {
 public:
  enum class Kind {
    Invalid,      // damaged or not of its format
    Unsupported,  // a valid file in a variant we do not read
    OverLimit,    // past our size limits
    Cancelled,    // the user abandoned the read
    Unreadable,   // the file could not be opened, read or written
  };
  explicit PictureError(const std::string& message, Kind kind = Kind::Invalid)
      : std::runtime_error(message), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

// A read the user abandoned (the icon choice was cancelled): no message.
class ReadCancelled : public PictureError {
 public:
  ReadCancelled() : PictureError("read cancelled", Kind::Cancelled) {}
};

// One image of an icon or cursor file, as the selection dialog lists it.
struct IconEntry {
  bool cursor = false;
  int width = 0;
  int height = 0;
  int bits = 0;
};

// Answers the icon selection: the index of the entry to read, or nothing to
// abandon the read. `transparent` starts at magenta; the chooser may change it.
using IconChooser =
    std::function<std::optional<int>(const std::vector<IconEntry>& entries, Rgb& transparent)>;

// "the limit is 30000 x 30000 and 256 MiB", from the constants above.
std::string PictureLimitText();

// Throws PictureError (OverLimit) unless width x height at bytesPerPixel
// fits the cap.
void CheckPictureSize(int64_t width, int64_t height, int bytesPerPixel);

}  // namespace tessaro
