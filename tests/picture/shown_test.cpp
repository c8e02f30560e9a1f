// SPDX-License-Identifier: GPL-3.0-or-later
// Pictures read as a viewer shows them: transparent parts laid over a
// backdrop, photos turned upright by their EXIF orientation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "core/params.h"
#include "picture/facility.h"
#include "picture/fit.h"
#include "picture/levels.h"
#include "picture/readers/readers.h"
#include "tests/picture/readers_support.h"

namespace tessaro {
namespace {

using test::FixturePath;
using test::LoadFixture;
using test::LoadReference;

constexpr Rgb Black{0, 0, 0}, White{255, 255, 255};

struct TransparentCase {
  const char* file;
  Rgb halfOverBlack;  // columns 6-7
  Rgb halfOverWhite;
};

std::ostream& operator<<(std::ostream& os, const TransparentCase& c) {
  return os << c.file;
}

class Transparency : public ::testing::TestWithParam<TransparentCase> {};

// Columns 0-3 are transparent over red, 4-5 opaque white.
TEST_P(Transparency, LaidOverTheBackdrop) {
  const TransparentCase& c = GetParam();
  PictureFacility facility;
  for (const Rgb backdrop : {Black, White, Rgb{10, 200, 30}}) {
    const Picture pic = facility.Read(FixturePath(c.file), {}, ReadOptions{backdrop, true});
    ASSERT_EQ(pic.width, 8);
    ASSERT_EQ(pic.height, 4);
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 4; ++x) EXPECT_EQ(pic.at(x, y), backdrop) << x << "," << y;
      EXPECT_EQ(pic.at(4, y), White);
      EXPECT_EQ(pic.at(5, y), White);
    }
    if (backdrop == Black) {
      EXPECT_EQ(pic.at(6, 0), c.halfOverBlack);
    } else if (backdrop == White) {
      EXPECT_EQ(pic.at(7, 3), c.halfOverWhite);
    }
  }
}

// On the default black the transparent columns are silent: their carriers'
// levels are 0 at the neutral contrast and brightness.
TEST_P(Transparency, TransparentColumnsAreSilent) {
  PictureFacility facility;
  const Picture pic = facility.Read(FixturePath(GetParam().file));
  ConversionParameters p;
  SharedState s;
  std::optional<Picture> grey = FitAndGrey(pic, p, s);
  ASSERT_TRUE(grey);
  AdjustLevels(*grey, 100, 127, s);
  // Fitted columns wholly inside source columns 0-3, and one in column 4.
  for (int col = 0; (col + 1) * 8 < 4 * s.PicWidth; ++col)
    for (int r = 0; r < s.PicHeight; ++r) ASSERT_EQ(s.Raster.at(col + 1, r + 1), 0) << col;
  EXPECT_GT(s.Raster.at(s.PicWidth * 9 / 16 + 1, 1), 200);
}

INSTANTIATE_TEST_SUITE_P(
    Files, Transparency,
    ::testing::Values(TransparentCase{"shown/alpha-rgba.png", {0, 0, 128}, {127, 127, 255}},
                      TransparentCase{"shown/trns-palette.png", {0, 0, 128}, {127, 127, 255}},
                      TransparentCase{"shown/trns-grey.png", White, White},
                      TransparentCase{"shown/transparent.gif", White, White},
                      TransparentCase{"shown/alpha32.bmp", {0, 0, 128}, {127, 127, 255}},
                      TransparentCase{"shown/alpha16.bmp", White, White}));

TEST(Transparency, ABitmapWhoseAlphaIsAllZeroIsOpaque) {
  const Picture pic = PictureFacility().Read(FixturePath("shown/alpha-unused.bmp"));
  EXPECT_EQ(pic.at(0, 0), (Rgb{40, 80, 120}));
}

TEST(Transparency, IconsKeepTheirOwnTransparentColour) {
  // The chooser's colour fills an icon's transparent pixels, not the backdrop.
  PictureFacility facility;
  const IconChooser choose = [](const std::vector<IconEntry>&, Rgb& transparent) {
    transparent = Rgb{1, 2, 3};
    return std::optional<int>(0);
  };
  // Each image's mask has a transparent frame.
  const Picture pic = facility.Read(FixturePath("ico/icons.ico"), choose, ReadOptions{White});
  EXPECT_EQ(pic.at(0, 0), (Rgb{1, 2, 3}));
}

// Every orientation of the same photo reads as the same upright picture;
// without auto-orientation each keeps its stored sides.
TEST(Orientation, AllEightReadUpright) {
  const test::Reference upright = LoadReference("shown/upright.pgm");
  PictureFacility facility;
  for (int o = 1; o <= 8; ++o) {
    const std::string file = FixturePath("shown/orient-" + std::to_string(o) + ".jpg");
    const Picture pic = facility.Read(file);
    ASSERT_EQ(pic.width, upright.width) << o;
    ASSERT_EQ(pic.height, upright.height) << o;
    for (int y = 0; y < pic.height; ++y)
      for (int x = 0; x < pic.width; ++x)
        ASSERT_NEAR(pic.at(x, y).r, upright.rgb(x, y).r, 2)
            << "orientation " << o << " at " << x << "," << y;
    const Picture stored = facility.Read(file, {}, ReadOptions{Black, false});
    EXPECT_EQ(stored.width, o >= 5 ? upright.height : upright.width) << o;
    EXPECT_EQ(stored.orientation, 1) << o;
  }
}

// The EXIF block of orient-6.jpg with one field changed.
std::vector<uint8_t> WithExifPatched(size_t at, std::vector<uint8_t> bytes) {
  std::vector<uint8_t> file = LoadFixture("shown/orient-6.jpg");
  const uint8_t marker[] = {'E', 'x', 'i', 'f', 0, 0};
  const auto it = std::search(file.begin(), file.end(), std::begin(marker), std::end(marker));
  EXPECT_NE(it, file.end());
  const size_t tiff = static_cast<size_t>(it - file.begin()) + 6;
  std::copy(bytes.begin(), bytes.end(), file.begin() + static_cast<ptrdiff_t>(tiff + at));
  return file;
}

TEST(Orientation, DamagedExifBlocksAreReaderErrors) {
  // orient-6 is big-endian: header (8), count (2), an entry (12), then the
  // orientation entry at 22.
  const std::pair<const char*, std::vector<uint8_t>> cases[] = {
      {"unknown byte order", WithExifPatched(0, {'X', 'X'})},
      {"bad TIFF marker", WithExifPatched(2, {0, 43})},
      {"directory outside the block", WithExifPatched(4, {0x7F, 0xFF, 0xFF, 0xFF})},
      {"directory outside the block", WithExifPatched(4, {0, 0, 0, 0})},
      {"directory runs past the block", WithExifPatched(8, {0xFF, 0xFF})},
      {"bad orientation entry", WithExifPatched(22 + 2, {0, 4})},
      {"bad orientation entry", WithExifPatched(22 + 4, {0, 0, 0, 2})},
  };
  for (const auto& [message, file] : cases) {
    try {
      ReadJpeg(file);
      ADD_FAILURE() << message << ": read without error";
    } catch (const PictureError& e) {
      EXPECT_EQ(std::string(e.what()), std::string("Invalid EXIF block: ") + message);
    }
  }
  // An unassigned value keeps the picture as stored.
  EXPECT_EQ(ReadJpeg(WithExifPatched(22 + 8, {0, 9})).orientation, 1);
  EXPECT_EQ(ReadJpeg(WithExifPatched(22 + 8, {0, 0})).orientation, 1);
}

TEST(MirrorColumns, EveryLayout) {
  for (const PixelFormat f : {PixelFormat::Palette8, PixelFormat::Bgr24, PixelFormat::Bgra32}) {
    Picture p = Picture::Make(3, 2, f, SourceDepth::Other);
    for (size_t i = 0; i < p.pixels.size(); ++i) p.pixels[i] = static_cast<uint8_t>(i);
    Picture m = p;
    MirrorColumns(m);
    const int bpp = p.bytesPerPixel();
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x)
        EXPECT_EQ(std::memcmp(m.row(y) + x * bpp, p.row(y) + (2 - x) * bpp, bpp), 0);
  }
}

}  // namespace
}  // namespace tessaro
