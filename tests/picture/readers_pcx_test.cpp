// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "picture/readers/readers.h"
#include "tests/picture/readers_support.h"

namespace tessaro {
namespace {

// paletteSize is the palette length the reader must build; the table expects 0 for every Bgr24
// case.
struct PcxCase {
  const char* name;  // tests/fixtures/pcx/<name>.pcx, reference <name>.ppm
  PixelFormat format;
  size_t paletteSize;
};

std::ostream& operator<<(std::ostream& os, const PcxCase& c) {
  return os << c.name;
}

class PcxFixture : public ::testing::TestWithParam<PcxCase> {};

TEST_P(PcxFixture, MatchesReference) {
  const PcxCase& c = GetParam();
  // The stem names both the fixture, .pcx, and its reference, .ppm.
  const std::string stem = std::string("pcx/") + c.name;
  const Picture pic = ReadPcx(test::LoadFixture(stem + ".pcx"));
  EXPECT_EQ(pic.format, c.format);
  EXPECT_EQ(DepthText(pic), c.format == PixelFormat::Palette8 ? "8 bits" : "24 bits");
  // Checked separately from the pixels, because Difference compares only the colours shown.
  EXPECT_EQ(pic.palette.size(), c.paletteSize);
  EXPECT_EQ(test::Difference(pic, test::LoadReference(stem + ".ppm")), "");
}

constexpr PixelFormat P8 = PixelFormat::Palette8, B24 = PixelFormat::Bgr24;

// Every reference is a PPM, so palette cases are compared by their looked-up colours, not by their
// indices.
INSTANTIATE_TEST_SUITE_P(
    Pcx, PcxFixture,
    ::testing::Values(PcxCase{"mono", P8, 2}, PcxCase{"mono_coloured", P8, 2},
                      PcxCase{"mono_equal_palette", P8, 2}, PcxCase{"planes2", P8, 4},
                      PcxCase{"planes3", P8, 8}, PcxCase{"ega", P8, 16},
                      PcxCase{"ega_default_palette", P8, 16}, PcxCase{"packed4", P8, 16},
                      PcxCase{"pal256", P8, 256}, PcxCase{"pal256_window", P8, 256},
                      PcxCase{"rgb24", B24, 0}, PcxCase{"rgb24_across_lines", B24, 0},
                      PcxCase{"rgb24_raw", B24, 0}, PcxCase{"rgbi32", B24, 0}),
    test::CaseName());

}  // namespace
}  // namespace tessaro
