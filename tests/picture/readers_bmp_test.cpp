// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "picture/bytes.h"
#include "picture/readers/readers.h"
#include "tests/picture/readers_support.h"

namespace tessaro {
namespace {

// One fixture: the file stem, plus the pixel format and source depth the reader must report for
// it.
struct BmpCase {
  const char* name;  // tests/fixtures/bmp/<name>.bmp, reference <name>.ppm
  PixelFormat format;
  SourceDepth depth;
};

// Lets gtest print a case by its name in failure output.
std::ostream& operator<<(std::ostream& os, const BmpCase& c) {
  return os << c.name;
}

class BmpFixture : public ::testing::TestWithParam<BmpCase> {};

// Every fixture against its reference decoding, and the same bitmap without
// its file header through ReadDib.
TEST_P(BmpFixture, MatchesReference) {
  const BmpCase& c = GetParam();
  const std::string stem = std::string("bmp/") + c.name;
  const std::vector<uint8_t> file = test::LoadFixture(stem + ".bmp");
  const Picture pic = ReadBmp(file);
  EXPECT_EQ(pic.format, c.format);
  EXPECT_EQ(pic.depth, c.depth);
  // Difference returns an empty string when the pixels match the reference decoding.
  EXPECT_EQ(test::Difference(pic, test::LoadReference(stem + ".ppm")), "");

  // Bytes 10 to 13 of the file header hold the pixel offset from the start of the file.
  // Subtracting the 14-byte file header makes that offset relative to the DIB that ReadDib is
  // given.
  const uint32_t offset = LoadLE32(file.data() + 10) - 14;
  const Picture dib = ReadDib(Bytes(file).subspan(14), offset);
  // Only pixels and palette are compared here; format and depth were already checked on the BMP
  // path.
  EXPECT_EQ(dib.pixels, pic.pixels);
  EXPECT_EQ(dib.palette, pic.palette);
}

// Short aliases keep each case in the table below on a short line.
constexpr PixelFormat P8 = PixelFormat::Palette8, B24 = PixelFormat::Bgr24,
                      B32 = PixelFormat::Bgra32;
constexpr SourceDepth D8 = SourceDepth::Bits8, D24 = SourceDepth::Bits24, D32 = SourceDepth::Bits32;

// The cases cover palette depths 1, 4 and 8, RLE4 and RLE8, 16-, 24- and 32-bit direct colour, bit
// fields, top-down rows, V4 and V5 headers and OS/2 core headers.
INSTANTIATE_TEST_SUITE_P(
    Bmp, BmpFixture,
    ::testing::Values(BmpCase{"pal1", P8, D8}, BmpCase{"pal4", P8, D8}, BmpCase{"pal8", P8, D8},
                      BmpCase{"pal8_topdown", P8, D8}, BmpCase{"pal4_v5", P8, D8},
                      BmpCase{"rle8", P8, D8}, BmpCase{"rle4", P8, D8},
                      BmpCase{"rle8_delta", P8, D8}, BmpCase{"rgb555", B24, D24},
                      BmpCase{"rgb565", B24, D24}, BmpCase{"argb4444_v5", B32, D24},
                      BmpCase{"rgb24", B24, D24}, BmpCase{"rgb24_topdown", B24, D24},
                      BmpCase{"rgb32", B32, D32}, BmpCase{"bitfields32_v4", B32, D32},
                      BmpCase{"bitfields32_10bit", B32, D32}, BmpCase{"os2_core1", P8, D8},
                      BmpCase{"os2_core4", P8, D8}, BmpCase{"os2_core8", P8, D8},
                      BmpCase{"os2_core24", B24, D24}, BmpCase{"os2_v2_4", P8, D8}),
    test::CaseName());

// ReadDib with offset 0 finds the pixels right after the palette; a file
// header offset of 0 means the same.
TEST(Bmp, ZeroOffsetMeansAfterThePalette) {
  std::vector<uint8_t> file = test::LoadFixture("bmp/pal4.bmp");
  const Picture expected = ReadBmp(file);
  // No offset argument is passed here.
  EXPECT_EQ(ReadDib(Bytes(file).subspan(14)).pixels, expected.pixels);
  // Zeroing bytes 10 to 13 sets the file header's pixel offset to 0.
  std::memset(file.data() + 10, 0, 4);
  EXPECT_EQ(ReadBmp(file).pixels, expected.pixels);
}

// A header may honestly say 0 columns or 0 rows: the bitmap reads as an
// empty picture of that size. The other side is still held to the limit.
TEST(Bmp, ZeroWidthOrHeightReadsEmpty) {
  struct Case {
    const char* what;
    int32_t width, height;  // as stored; a negative height is top-down
    uint16_t bits;
    uint32_t compression;
    std::vector<uint8_t> pixels;
    int32_t wantWidth, wantHeight;
  };
  // In the RLE8 case the bytes are two end-of-line escapes (0, 0), one per row, followed by an
  // end-of-bitmap escape (0, 1).
  const Case cases[] = {
      {"0 x 5, 24 bits", 0, 5, 24, 0, {}, 0, 5},
      {"5 x 0, 8 bits", 5, 0, 8, 0, {}, 5, 0},
      {"0 x 3 top-down, 32 bits", 0, -3, 32, 0, {}, 0, 3},
      {"0 x 2, RLE8", 0, 2, 8, 1, {0, 0, 0, 0, 0, 1}, 0, 2},
      {"7 x 0, RLE4", 7, 0, 4, 2, {}, 7, 0},
  };
  // Builds a 14-byte file header and a 40-byte info header in little-endian order. The fields sit
  // at these offsets: pixel offset 10, header size 14, width 18, height 22, planes 26, bit count
  // 28, compression 30 and colours used 46. Depths of 8 bits or fewer get a two-entry palette
  // filled with 0x80 bytes.
  auto make = [](const Case& c) {
    std::vector<uint8_t> f(14 + 40);
    auto put16 = [&](size_t at, uint32_t v) { f[at] = v & 255, f[at + 1] = v >> 8 & 255; };
    auto put32 = [&](size_t at, uint32_t v) { put16(at, v & 0xFFFF), put16(at + 2, v >> 16); };
    const uint32_t colours = c.bits <= 8 ? 2 : 0;
    f[0] = 'B', f[1] = 'M';
    put32(10, 14 + 40 + colours * 4);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(c.width));
    put32(22, static_cast<uint32_t>(c.height));
    put16(26, 1);
    put16(28, c.bits);
    put32(30, c.compression);
    put32(46, colours);
    f.resize(f.size() + colours * 4, 0x80);
    f.insert(f.end(), c.pixels.begin(), c.pixels.end());
    return f;
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> file = make(c);
    // Each header is read twice: once as a file, and once as a bare DIB after the 14-byte file
    // header.
    for (const bool dib : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (dib ? " (DIB)" : ""));
      Picture pic;
      const std::string error =
          test::ErrorOf([&] { pic = dib ? ReadDib(Bytes(file).subspan(14)) : ReadBmp(file); });
      EXPECT_EQ(error, "no error");
      EXPECT_EQ(pic.width, c.wantWidth);
      EXPECT_EQ(pic.height, c.wantHeight);
      EXPECT_TRUE(pic.empty());
      // An empty picture reports no depth text.
      EXPECT_EQ(DepthText(pic), "???");
    }
  }

  // A good bitmap with its width, then its height, set to 0.
  std::vector<uint8_t> rgb24 = test::LoadFixture("bmp/rgb24.bmp");
  std::vector<uint8_t> noWidth = rgb24, noHeight = rgb24;
  std::memset(noWidth.data() + 18, 0, 4);
  std::memset(noHeight.data() + 22, 0, 4);
  // Zeroing one side keeps the other side as stored.
  EXPECT_EQ(ReadBmp(noWidth).height, 6);
  EXPECT_EQ(ReadBmp(noHeight).width, 10);

  Case tall = cases[0];
  // A zero width does not excuse a height beyond the side limit.
  tall.height = 100000;
  EXPECT_EQ(test::ErrorOf([&] { ReadBmp(make(tall)); }),
            "Picture too large: 0 x 100000 pixels (the limit is 30000 x 30000 and 256 MiB)");
}

}  // namespace
}  // namespace tessaro
