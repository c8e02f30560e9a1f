// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "picture/readers/readers.h"
#include "tests/picture/readers_support.h"

namespace tessaro {
namespace {

// One fixture, the reference picture it must match and the pixel format the reader must produce;
// the reference is a PGM for the Palette8 cases and a PPM for the Bgr24 ones, and LoadReference
// tells them apart by their magic.
struct HipsCase {
  const char* name;       // tests/fixtures/hips/<name>.hips
  const char* reference;  // in tests/fixtures/hips
  PixelFormat format;
};

// Prints only the name, so a failure message names the case without dumping the whole struct.
std::ostream& operator<<(std::ostream& os, const HipsCase& c) {
  return os << c.name;
}

class HipsFixture : public ::testing::TestWithParam<HipsCase> {};

// The first image of each sequence.
TEST_P(HipsFixture, MatchesReference) {
  const HipsCase& c = GetParam();
  // The fixture path is built from the name, so the case "grey" loads hips/grey.hips.
  const Picture pic = ReadHips(test::LoadFixture(std::string("hips/") + c.name + ".hips"));
  EXPECT_EQ(pic.format, c.format);
  // DepthText is held to the format: Palette8 must read as "8 bits", and every other format in the
  // table, all Bgr24, as "24 bits".
  EXPECT_EQ(DepthText(pic), c.format == PixelFormat::Palette8 ? "8 bits" : "24 bits");
  // Difference is empty only on an exact match; otherwise the failure shows the size mismatch or
  // the first differing pixel.
  EXPECT_EQ(test::Difference(pic, test::LoadReference(std::string("hips/") + c.reference)), "");
}

constexpr PixelFormat P8 = PixelFormat::Palette8, B24 = PixelFormat::Bgr24;

// CaseName names each instance by its name field, giving test names such as
// Hips/HipsFixture.MatchesReference/hips2_rgb.
INSTANTIATE_TEST_SUITE_P(
    Hips, HipsFixture,
    ::testing::Values(
        HipsCase{"grey", "grey.pgm", P8}, HipsCase{"frames", "frames.pgm", P8},
        HipsCase{"packed_msb", "packed_msb.pgm", P8}, HipsCase{"hips2_grey", "hips2_grey.pgm", P8},
        HipsCase{"hips2_lsb", "hips2_lsb.pgm", P8}, HipsCase{"hips2_rgb", "hips2_rgb.ppm", B24},
        HipsCase{"hips2_rgbz", "hips2_rgbz.ppm", B24},
        HipsCase{"hips2_zrgb", "hips2_zrgb.ppm", B24}, HipsCase{"hips2_bgr", "hips2_bgr.ppm", B24},
        HipsCase{"hips2_bgrz", "hips2_bgrz.ppm", B24},
        HipsCase{"hips2_zbgr", "hips2_zbgr.ppm", B24},
        HipsCase{"hips2_colour_frames", "hips2_colour_frames.ppm", B24}),
    test::CaseName());

// Formats we do not read are named, apart from damaged files.
TEST(Hips, UnsupportedPixelFormat) {
  // A newline-separated text header followed by four raw bytes; the reader must stop at the pixel
  // format and name its number, not report a damaged file.
  const std::string floats = "a\nb\n1\nd\n1\n1\n32\n0\n3\nh\n.\n\x01\x02\x03\x04";
  // ErrorOf returns the PictureError's message, so any other exception, or none, fails this
  // comparison with a readable string.
  EXPECT_EQ(test::ErrorOf([&] {
              ReadHips(std::span(reinterpret_cast<const uint8_t*>(floats.data()), floats.size()));
            }),
            "Unsupported HIPS file: pixel format 3");
}

// 0 rows or 0 columns read as an empty image of that size, in either header
// generation; the other side is still held to the limit.
TEST(Hips, ZeroRowsOrColumnsReadEmpty) {
  struct Case {
    const char* header;
    int wantWidth, wantHeight;
    PixelFormat format;
  };
  // The first two headers lack the leading "HIPS" line and the last two have it, covering both
  // header generations.
  const Case cases[] = {
      {"o\ns\n1\nd\n4\n0\n8\n0\n0\nh\n.\n", 0, 4, PixelFormat::Palette8},
      {"o\ns\n1\nd\n0\n3\n1\n1\n0\nh\n.\n", 3, 0, PixelFormat::Palette8},
      {"HIPS\no\ns\n3\nd\n0\n0\n0\n0\n0\n0\n0\n3\n0\n\n0\n\n0\n0\n", 0, 0, PixelFormat::Bgr24},
      {"HIPS\no\ns\n1\nd\n2\n0\n2\n0\n0\n0\n35\n1\n0\n\n0\n\n0\n0\n", 0, 2, PixelFormat::Bgr24},
  };
  for (const Case& c : cases) {
    // Each failure below then shows the header that produced it.
    SCOPED_TRACE(c.header);
    const std::string text = c.header;
    const Bytes file(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    Picture pic;
    // "no error" is what ErrorOf returns when nothing throws, so this also requires the read to
    // succeed; pic keeps the result for the checks that follow.
    EXPECT_EQ(test::ErrorOf([&] { pic = ReadHips(file); }), "no error");
    EXPECT_EQ(pic.width, c.wantWidth);
    EXPECT_EQ(pic.height, c.wantHeight);
    EXPECT_EQ(pic.format, c.format);
    // The picture has no pixels, yet it keeps the nonzero side as its width or height.
    EXPECT_TRUE(pic.empty());
  }
  // A zero width does not bypass the size check: 100000 rows still exceed the 30000 limit named in
  // the expected message.
  const std::string tall = "o\ns\n1\nd\n100000\n0\n8\n0\n0\nh\n.\n";
  EXPECT_EQ(test::ErrorOf([&] {
              ReadHips(Bytes(reinterpret_cast<const uint8_t*>(tall.data()), tall.size()));
            }),
            "Picture too large: 0 x 100000 pixels (the limit is 30000 x 30000 and 256 MiB)");
}

}  // namespace
}  // namespace tessaro
