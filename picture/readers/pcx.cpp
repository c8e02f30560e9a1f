// SPDX-License-Identifier: GPL-3.0-or-later
// PCX: ZSoft Paintbrush pictures. 1 to 4 bit planes of 1 bit (2 to 16
// colours), 4 bits in one plane, 8 bits with the 256-colour palette at the
// end, and 8 bits in 3 or 4 planes (RGB; a fourth plane is dropped).

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "picture/bytes.h"
#include "picture/readers/problem.h"
#include "picture/readers/readers.h"

namespace tessaro {
namespace {

constexpr const char* kFormat = "PCX";

constexpr size_t kHeaderSize = 128;
constexpr size_t kTailPaletteSize = 769;  // 0x0C and 256 RGB triples
constexpr uint8_t kTailPaletteMarker = 0x0C;

struct PcxHeader {
  uint8_t manufacturer = 0;
  uint8_t version = 0;
  uint8_t encoding = 0;
  uint8_t bitsPerPixel = 0;
  uint16_t xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  uint8_t colormap[48] = {};
  uint8_t planes = 0;
  uint16_t bytesPerLine = 0;

  int64_t width() const { return int64_t{xMax} - xMin + 1; }
  int64_t height() const { return int64_t{yMax} - yMin + 1; }
  bool trueColour() const { return bitsPerPixel == 8 && planes >= 3; }
  int colours() const { return 1 << (bitsPerPixel * planes); }
};

PcxHeader ParseHeader(Bytes file) {
  ByteReader in(file, kFormat);
  PcxHeader h;
  h.manufacturer = in.u8();
  h.version = in.u8();
  h.encoding = in.u8();
  h.bitsPerPixel = in.u8();
  h.xMin = in.u16();
  h.yMin = in.u16();
  h.xMax = in.u16();
  h.yMax = in.u16();
  in.skip(4);  // resolution
  std::memcpy(h.colormap, in.bytes(48).data(), 48);
  in.skip(1);
  h.planes = in.u8();
  h.bytesPerLine = in.u16();
  in.seek(kHeaderSize);
  return h;
}

bool Supported(const PcxHeader& h) {
  return (h.bitsPerPixel == 1 && h.planes >= 1 && h.planes <= 4) ||
         (h.planes == 1 && (h.bitsPerPixel == 4 || h.bitsPerPixel == 8)) ||
         (h.bitsPerPixel == 8 && (h.planes == 3 || h.planes == 4));
}

// What stops the header from being decoded; `what` is nullptr when nothing.
HeaderProblem CheckHeader(const PcxHeader& h) {
  if (h.manufacturer != 0x0A) return {"not a PCX file"};
  if (h.encoding > 1) return {"unknown encoding"};
  if (h.xMax < h.xMin || h.yMax < h.yMin) return {"bad picture size"};
  // A size past the limit is refused before anything measured against it.
  CheckPictureSize(h.width(), h.height(), h.trueColour() ? 3 : 1);
  if (!Supported(h)) return {"layout", true};
  if (h.bytesPerLine < (h.width() * h.bitsPerPixel + 7) / 8)
    return {"lines shorter than the width"};
  return {};
}

// The scan lines as one byte stream; an RLE run may carry over from one
// line to the next. Every step consumes input or produces output.
class LineStream {
 public:
  LineStream(Bytes data, bool rle) : data_(data), rle_(rle) {}

  // Fills n bytes; false when the data ends first.
  bool fill(uint8_t* out, size_t n) {
    while (n > 0) {
      if (runLeft_ > 0) {
        const size_t k = std::min<size_t>(runLeft_, n);
        std::memset(out, runValue_, k);
        out += k;
        n -= k;
        runLeft_ -= static_cast<uint32_t>(k);
        continue;
      }
      if (pos_ >= data_.size()) return false;
      const uint8_t c = data_[pos_++];
      if (rle_ && (c & 0xC0) == 0xC0) {
        if (pos_ >= data_.size()) return false;
        runValue_ = data_[pos_++];
        runLeft_ = c & 0x3Fu;
      } else {
        *out++ = c;
        --n;
      }
    }
    return true;
  }

 private:
  Bytes data_;
  bool rle_;
  size_t pos_ = 0;
  uint8_t runValue_ = 0;
  uint32_t runLeft_ = 0;
};

// The 16-colour palette of an EGA card, for pictures whose header palette
// was left black.
constexpr uint8_t kEgaPalette[48] = {0,   0,  0,  0,   0,  170, 0,   170, 0,  0,   170, 170,
                                     170, 0,  0,  170, 0,  170, 170, 85,  0,  170, 170, 170,
                                     85,  85, 85, 85,  85, 255, 85,  255, 85, 85,  255, 255,
                                     255, 85, 85, 255, 85, 255, 255, 255, 85, 255, 255, 255};

// The header's palette; one left all black means the program that wrote
// the file knew none: black and white, or the EGA's colours. A two-colour
// picture whose two entries are alike (some writers fill the palette with
// zeros, then 0xFF) is black and white too, as other decoders show it.
std::vector<Rgb> HeaderPalette(const PcxHeader& h) {
  const int n = h.colours();
  const bool black =
      std::all_of(std::begin(h.colormap), std::end(h.colormap), [](uint8_t v) { return v == 0; });
  const bool twoAlike = n == 2 && std::equal(h.colormap, h.colormap + 3, h.colormap + 3);
  if (twoAlike) return {Rgb{0, 0, 0}, Rgb{255, 255, 255}};
  const uint8_t* src = black ? kEgaPalette : h.colormap;
  std::vector<Rgb> palette(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) palette[i] = Rgb{src[3 * i], src[3 * i + 1], src[3 * i + 2]};
  return palette;
}

}  // namespace

Picture ReadPcx(Bytes file) {
  const PcxHeader h = ParseHeader(file);
  const HeaderProblem problem = CheckHeader(h);
  if (problem.unsupported)
    ThrowUnsupported(kFormat, std::to_string(h.bitsPerPixel) + " bits x " +
                                  std::to_string(h.planes) + " planes");
  if (problem.what) ThrowInvalid(kFormat, problem.what);

  const bool colour = h.trueColour();
  const int32_t width = static_cast<int32_t>(h.width());
  const int32_t height = static_cast<int32_t>(h.height());

  Bytes data = file.subspan(kHeaderSize);
  std::vector<Rgb> palette;
  if (h.bitsPerPixel == 8 && h.planes == 1) {
    // The 256-colour palette follows the pixels; without it, grey levels.
    palette.resize(256);
    const size_t size = file.size();
    if (size >= kHeaderSize + kTailPaletteSize &&
        file[size - kTailPaletteSize] == kTailPaletteMarker) {
      const uint8_t* p = file.data() + size - kTailPaletteSize + 1;
      for (auto& c : palette) {
        c = Rgb{p[0], p[1], p[2]};
        p += 3;
      }
      data = data.first(data.size() - kTailPaletteSize);
    } else {
      for (int i = 0; i < 256; ++i) palette[i] = Rgb{uint8_t(i), uint8_t(i), uint8_t(i)};
    }
  } else if (!colour) {
    palette = HeaderPalette(h);
  }

  // Before allocating: can the data hold that many lines at all? An RLE
  // pair yields at most 63 bytes.
  const uint64_t lineBytes = uint64_t{h.bytesPerLine} * h.planes;
  const uint64_t total = lineBytes * static_cast<uint64_t>(height);
  const uint64_t most = h.encoding ? data.size() / 2 * 63 + data.size() % 2 : data.size();
  if (most < total) ThrowInvalid(kFormat, "truncated pixel data");

  Picture pic = Picture::Make(width, height, colour ? PixelFormat::Bgr24 : PixelFormat::Palette8,
                              colour ? SourceDepth::Bits24 : SourceDepth::Bits8);
  pic.palette = std::move(palette);

  LineStream stream(data, h.encoding == 1);
  std::vector<uint8_t> line(lineBytes);
  const size_t bpl = h.bytesPerLine;
  for (int32_t y = 0; y < height; ++y) {
    if (!stream.fill(line.data(), line.size())) ThrowInvalid(kFormat, "truncated pixel data");
    uint8_t* dst = pic.row(y);
    if (colour) {
      const uint8_t *r = line.data(), *g = r + bpl, *b = g + bpl;
      for (int32_t x = 0; x < width; ++x, dst += 3) {
        dst[0] = b[x];
        dst[1] = g[x];
        dst[2] = r[x];
      }
    } else if (h.bitsPerPixel == 8) {
      std::memcpy(dst, line.data(), static_cast<size_t>(width));
    } else if (h.bitsPerPixel == 4) {
      for (int32_t x = 0; x < width; ++x) dst[x] = x & 1 ? line[x / 2] & 15 : line[x / 2] >> 4;
    } else {
      for (int32_t x = 0; x < width; ++x) {
        uint8_t index = 0;
        for (int p = 0; p < h.planes; ++p)
          index |= ((line[p * bpl + x / 8] >> (7 - x % 8)) & 1) << p;
        dst[x] = index;
      }
    }
  }
  return pic;
}

}  // namespace tessaro
