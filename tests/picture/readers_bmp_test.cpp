#include <gtest/gtest.h>

#include <cstring>

#include "picture/readers/bytes.h"
#include "picture/readers/readers.h"
#include "tests/picture/readers_support.h"

namespace tessaro {
namespace {

struct BmpCase {
  const char* name;  // tests/fixtures/bmp/<name>.bmp, reference <name>.ppm
  PixelFormat format;
  SourceDepth depth;
};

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
  EXPECT_EQ(test::Difference(pic, test::LoadReference(stem + ".ppm")), "");

  const uint32_t offset = LoadLE32(file.data() + 10) - 14;
  const Picture dib = ReadDib(Bytes(file).subspan(14), offset);
  EXPECT_EQ(dib.pixels, pic.pixels);
  EXPECT_EQ(dib.palette, pic.palette);
}

constexpr PixelFormat P8 = PixelFormat::Palette8, B24 = PixelFormat::Bgr24,
                      B32 = PixelFormat::Bgra32;
constexpr SourceDepth D8 = SourceDepth::Bits8, D24 = SourceDepth::Bits24, D32 = SourceDepth::Bits32;

INSTANTIATE_TEST_SUITE_P(
    Bmp, BmpFixture,
    ::testing::Values(BmpCase{"pal1", P8, D8}, BmpCase{"pal4", P8, D8}, BmpCase{"pal8", P8, D8},
                      BmpCase{"pal8_topdown", P8, D8}, BmpCase{"pal4_v5", P8, D8},
                      BmpCase{"rle8", P8, D8}, BmpCase{"rle4", P8, D8},
                      BmpCase{"rle8_delta", P8, D8}, BmpCase{"rgb555", B24, D24},
                      BmpCase{"rgb565", B24, D24}, BmpCase{"argb4444_v5", B24, D24},
                      BmpCase{"rgb24", B24, D24}, BmpCase{"rgb24_topdown", B24, D24},
                      BmpCase{"rgb32", B32, D32}, BmpCase{"bitfields32_v4", B32, D32},
                      BmpCase{"bitfields32_10bit", B32, D32}, BmpCase{"os2_core1", P8, D8},
                      BmpCase{"os2_core4", P8, D8}, BmpCase{"os2_core8", P8, D8},
                      BmpCase{"os2_core24", B24, D24}, BmpCase{"os2_v2_4", P8, D8}),
    [](const auto& info) { return std::string(info.param.name); });

// ReadDib with offset 0 finds the pixels right after the palette; a file
// header offset of 0 means the same.
TEST(Bmp, ZeroOffsetMeansAfterThePalette) {
  std::vector<uint8_t> file = test::LoadFixture("bmp/pal4.bmp");
  const Picture expected = ReadBmp(file);
  EXPECT_EQ(ReadDib(Bytes(file).subspan(14)).pixels, expected.pixels);
  std::memset(file.data() + 10, 0, 4);
  EXPECT_EQ(ReadBmp(file).pixels, expected.pixels);
}

}  // namespace
}  // namespace tessaro
