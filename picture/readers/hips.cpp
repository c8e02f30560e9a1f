// SPDX-License-Identifier: GPL-3.0-or-later
// HIPS: the image sequences of the HIPS image-processing package. Both
// header generations are read: the original one (text lines ending in a
// line holding "."), and HIPS-2 (first line "HIPS", counted history and
// description, extended parameters). The first image of the sequence is
// delivered: bytes as grey, packed bits as black and white, three byte
// frames as red, green and blue, and the interleaved colour layouts.

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "picture/readers/problem.h"
#include "picture/readers/readers.h"

namespace tessaro {
namespace {

constexpr const char* kFormat = "HIPS";

// Pixel format codes.
enum : int64_t {
  kByte = 0,
  kMsbFirst = 30,  // packed bits, most significant first
  kLsbFirst = 31,
  kRgb = 35,
  kRgbz = 36,
  kZrgb = 37,
  kBgr = 41,
  kBgrz = 42,
  kZbgr = 43,
};

// Original headers name bit packing apart from the pixel format.
constexpr int64_t kPackMsbFirst = 1;
constexpr int64_t kPackLsbFirst = 2;

struct HipsHeader {
  bool hips2 = false;
  int64_t frames = 0;
  int64_t rows = 0;  // of the stored image
  int64_t cols = 0;
  int64_t pixelFormat = kByte;
  int64_t numColor = 1;  // HIPS-2: 3 means colour frames red, green, blue
  size_t dataOffset = 0;

  bool colourFrames() const { return pixelFormat == kByte && numColor == 3; }
};

// The header's text: lines, and numbers separated by any white space.
// Every call consumes input or throws.
class HeaderText {
 public:
  explicit HeaderText(Bytes data) : data_(data) {}

  size_t pos() const { return pos_; }

  // The next line without its line feed.
  std::string_view line() {
    if (pos_ >= data_.size()) ThrowInvalid(kFormat, "truncated header");
    const auto* start = data_.data() + pos_;
    const auto* end = static_cast<const uint8_t*>(std::memchr(start, '\n', data_.size() - pos_));
    if (!end) ThrowInvalid(kFormat, "truncated header");
    pos_ += static_cast<size_t>(end - start) + 1;
    return {reinterpret_cast<const char*>(start), static_cast<size_t>(end - start)};
  }

  // A whitespace-separated word.
  std::string_view word() {
    skipSpace();
    const size_t start = pos_;
    while (pos_ < data_.size() && !IsSpace(data_[pos_])) ++pos_;
    if (pos_ == start) ThrowInvalid(kFormat, "truncated header");
    return {reinterpret_cast<const char*>(data_.data() + start), pos_ - start};
  }

  int64_t number() {
    const std::string_view w = word();
    size_t i = w[0] == '-' || w[0] == '+' ? 1 : 0;
    if (i == w.size() || w.size() - i > 15) ThrowInvalid(kFormat, "bad number in header");
    int64_t v = 0;
    for (; i < w.size(); ++i) {
      if (w[i] < '0' || w[i] > '9') ThrowInvalid(kFormat, "bad number in header");
      v = v * 10 + (w[i] - '0');
    }
    return w[0] == '-' ? -v : v;
  }

  // The rest of the current line.
  void endLine() { line(); }

  void skip(int64_t n) {
    if (n < 0 || static_cast<uint64_t>(n) > data_.size() - pos_)
      ThrowInvalid(kFormat, "truncated header");
    pos_ += static_cast<size_t>(n);
  }

 private:
  static bool IsSpace(uint8_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
  void skipSpace() {
    while (pos_ < data_.size() && IsSpace(data_[pos_])) ++pos_;
  }

  Bytes data_;
  size_t pos_ = 0;
};

bool EndsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

void ParseOriginal(HeaderText& text, HipsHeader& h) {
  text.line();  // sequence name
  h.frames = text.number();
  text.endLine();
  text.line();  // date
  h.rows = text.number();
  h.cols = text.number();
  text.number();  // significant bits per pixel
  const int64_t packing = text.number();
  h.pixelFormat = text.number();
  text.endLine();
  if (h.pixelFormat == kByte && packing == kPackMsbFirst) h.pixelFormat = kMsbFirst;
  if (h.pixelFormat == kByte && packing == kPackLsbFirst) h.pixelFormat = kLsbFirst;
  // The history goes on while its lines end in "|\"; the description ends
  // with a line holding a single ".".
  while (EndsWith(text.line(), "|\\")) {
  }
  while (text.line() != ".") {
  }
}

void ParseHips2(HeaderText& text, HipsHeader& h) {
  h.hips2 = true;
  text.line();  // originator
  text.line();  // sequence name
  h.frames = text.number();
  text.endLine();
  text.line();  // date
  h.rows = text.number();
  h.cols = text.number();
  text.number();  // region of interest: rows, columns, first row, first column
  text.number();
  text.number();
  text.number();
  h.pixelFormat = text.number();
  h.numColor = text.number();
  const int64_t historyBytes = text.number();
  text.endLine();
  text.skip(historyBytes);
  const int64_t descriptionBytes = text.number();
  text.endLine();
  text.skip(descriptionBytes);
  const int64_t params = text.number();
  text.endLine();
  // Each parameter: name, type, count, then the value or, for arrays, an
  // offset into the binary area that follows.
  for (int64_t i = 0; i < params; ++i) {
    text.word();
    text.word();
    text.number();
    text.word();
    text.endLine();
  }
  const int64_t binaryBytes = text.number();
  text.endLine();
  text.skip(binaryBytes);
}

HipsHeader ParseHeader(Bytes file) {
  HeaderText text(file);
  HipsHeader h;
  if (text.line() == "HIPS")
    ParseHips2(text, h);
  else
    ParseOriginal(text, h);  // the first line was the originator
  h.dataOffset = text.pos();
  return h;
}

HeaderProblem CheckHeader(const HipsHeader& h) {
  if (h.frames < 1) return {"no frames"};
  // 0 rows or columns: an image without pixels, read as such.
  if (h.rows < 0 || h.cols < 0) return {"bad picture size"};
  if (h.numColor < 1) return {"bad colour count"};
  if (h.colourFrames() && h.frames < 3) return {"colour frames missing"};
  switch (h.pixelFormat) {
    case kByte:
    case kMsbFirst:
    case kLsbFirst:
    case kRgb:
    case kRgbz:
    case kZrgb:
    case kBgr:
    case kBgrz:
    case kZbgr:
      return {};
    default:
      return {"pixel format", true};
  }
}

int BytesPerPixel(int64_t format) {
  switch (format) {
    case kRgb:
    case kBgr:
      return 3;
    case kRgbz:
    case kZrgb:
    case kBgrz:
    case kZbgr:
      return 4;
    default:
      return 1;
  }
}

// Where red, green and blue sit in an interleaved pixel.
struct Order {
  int r, g, b;
};

Order OrderOf(int64_t format) {
  switch (format) {
    case kRgb:
    case kRgbz:
      return {0, 1, 2};
    case kZrgb:
      return {1, 2, 3};
    case kBgr:
    case kBgrz:
      return {2, 1, 0};
    default:  // kZbgr
      return {3, 2, 1};
  }
}

}  // namespace

Picture ReadHips(Bytes file) {
  const HipsHeader h = ParseHeader(file);
  const HeaderProblem problem = CheckHeader(h);
  if (problem.unsupported)
    ThrowUnsupported(kFormat, "pixel format " + std::to_string(h.pixelFormat));
  if (problem.what) ThrowInvalid(kFormat, problem.what);

  const bool packed = h.pixelFormat == kMsbFirst || h.pixelFormat == kLsbFirst;
  const bool grey = h.pixelFormat == kByte && !h.colourFrames();
  const bool indexed = grey || packed;
  CheckPictureSize(h.cols, h.rows, indexed ? 1 : 3);

  const uint64_t rowBytes = packed ? static_cast<uint64_t>(h.cols + 7) / 8
                                   : static_cast<uint64_t>(h.cols) * BytesPerPixel(h.pixelFormat);
  const uint64_t frameBytes = rowBytes * static_cast<uint64_t>(h.rows);
  const uint64_t need = h.colourFrames() ? 3 * frameBytes : frameBytes;
  const Bytes data = file.subspan(h.dataOffset);
  if (data.size() < need) ThrowInvalid(kFormat, "truncated pixel data");

  const int32_t w = static_cast<int32_t>(h.cols), rows = static_cast<int32_t>(h.rows);
  Picture pic = Picture::Make(w, rows, indexed ? PixelFormat::Palette8 : PixelFormat::Bgr24,
                              indexed ? SourceDepth::Bits8 : SourceDepth::Bits24);
  if (grey) {
    pic.palette.resize(256);
    for (int i = 0; i < 256; ++i) pic.palette[i] = Rgb{uint8_t(i), uint8_t(i), uint8_t(i)};
    if (!pic.pixels.empty()) std::memcpy(pic.pixels.data(), data.data(), pic.pixels.size());
  } else if (packed) {
    pic.palette = {Rgb{0, 0, 0}, Rgb{255, 255, 255}};
    const bool msb = h.pixelFormat == kMsbFirst;
    for (int32_t y = 0; y < rows; ++y) {
      const uint8_t* src = data.data() + rowBytes * y;
      uint8_t* dst = pic.row(y);
      for (int32_t x = 0; x < w; ++x) dst[x] = (src[x / 8] >> (msb ? 7 - x % 8 : x % 8)) & 1;
    }
  } else if (h.colourFrames()) {
    const uint8_t *r = data.data(), *g = r + frameBytes, *b = g + frameBytes;
    uint8_t* dst = pic.pixels.data();
    for (uint64_t i = 0; i < frameBytes; ++i, dst += 3) {
      dst[0] = b[i];
      dst[1] = g[i];
      dst[2] = r[i];
    }
  } else {
    const int step = BytesPerPixel(h.pixelFormat);
    const Order o = OrderOf(h.pixelFormat);
    const uint8_t* src = data.data();
    uint8_t* dst = pic.pixels.data();
    for (uint64_t i = 0; i < frameBytes / step; ++i, src += step, dst += 3) {
      dst[0] = src[o.b];
      dst[1] = src[o.g];
      dst[2] = src[o.r];
    }
  }
  return pic;
}

}  // namespace tessaro
