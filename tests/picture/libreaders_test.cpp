// SPDX-License-Identifier: GPL-3.0-or-later
// The library-backed readers: PNG, MNG, JPEG and GIF.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "picture/facility.h"
#include "picture/readers/readers.h"
#include "tests/picture/readers_support.h"

namespace tessaro {
namespace {

using test::ExpectMatches;
using test::FixturePath;
using test::LoadFixture;
using test::LoadReference;

// One fixture: the reader function it goes through, the reference picture its pixels must equal,
// and the format and source depth the reader must report.
struct ReaderCase {
  const char* file;
  Picture (*read)(Bytes);
  const char* reference;
  PixelFormat format;
  SourceDepth depth;
};

// Lets gtest print a failing case by its file name rather than as raw bytes.
std::ostream& operator<<(std::ostream& os, const ReaderCase& c) {
  return os << c.file;
}

class ReaderMatchesReference : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(ReaderMatchesReference, PixelForPixel) {
  const ReaderCase& c = GetParam();
  const std::vector<uint8_t> file = LoadFixture(c.file);
  Picture pic;
  // A refusal becomes a test failure that names the file and carries the reader's message.
  try {
    pic = c.read(file);
  } catch (const PictureError& e) {
    FAIL() << c.file << ": " << e.what();
  }
  EXPECT_EQ(pic.format, c.format) << c.file;
  EXPECT_EQ(pic.depth, c.depth) << c.file;
  // The buffer must hold exactly stride * height bytes, no more and no fewer.
  EXPECT_EQ(pic.pixels.size(), pic.stride() * pic.height) << c.file;
  // A palette picture must carry between 1 and 256 colours, as an 8-bit index can address no more.
  if (pic.format == PixelFormat::Palette8) {
    ASSERT_FALSE(pic.palette.empty());
    EXPECT_LE(pic.palette.size(), 256u);
  }
  ExpectMatches(pic, LoadReference(c.reference), 0, c.file);
}

// References: PNG decoded by libpng (netpbm); JPEG, GIF and MNG by
// ImageMagick (the YCCK JPEG through its own CMYK formula).
INSTANTIATE_TEST_SUITE_P(
    Files, ReaderMatchesReference,
    ::testing::Values(ReaderCase{"png/palette4.png", ReadPng, "png/palette4.pam",
                                 PixelFormat::Palette8, SourceDepth::Bits8},
                      ReaderCase{"png/grey1.png", ReadPng, "png/grey1.pam", PixelFormat::Palette8,
                                 SourceDepth::Bits8},
                      // The reference keeps the high byte; rounding would differ here.
                      ReaderCase{"png/grey16.png", ReadPng, "png/grey16.pam", PixelFormat::Palette8,
                                 SourceDepth::Bits8},
                      ReaderCase{"png/greyalpha.png", ReadPng, "png/greyalpha.pam",
                                 PixelFormat::Bgra32, SourceDepth::Bits32},
                      ReaderCase{"png/rgba16.png", ReadPng, "png/rgba16.pam", PixelFormat::Bgra32,
                                 SourceDepth::Bits32},
                      ReaderCase{"png/rgb-interlaced.png", ReadPng, "png/rgb-interlaced.pam",
                                 PixelFormat::Bgr24, SourceDepth::Bits24},
                      ReaderCase{"jpeg/colour.jpg", ReadJpeg, "jpeg/colour.pam", PixelFormat::Bgr24,
                                 SourceDepth::Bits24},
                      ReaderCase{"jpeg/grey.jpg", ReadJpeg, "jpeg/grey.pam", PixelFormat::Palette8,
                                 SourceDepth::Bits8},
                      ReaderCase{"jpeg/progressive.jpg", ReadJpeg, "jpeg/progressive.pam",
                                 PixelFormat::Bgr24, SourceDepth::Bits24},
                      ReaderCase{"jpeg/ycck.jpg", ReadJpeg, "jpeg/ycck.pam", PixelFormat::Bgr24,
                                 SourceDepth::Bits24},
                      ReaderCase{"gif/scene.gif", ReadGif, "gif/scene.pam", PixelFormat::Palette8,
                                 SourceDepth::Bits8},
                      ReaderCase{"gif/scene-interlaced.gif", ReadGif, "gif/scene.pam",
                                 PixelFormat::Palette8, SourceDepth::Bits8},
                      ReaderCase{"gif/animated.gif", ReadGif, "gif/scene.pam",
                                 PixelFormat::Palette8, SourceDepth::Bits8},
                      ReaderCase{"mng/scene.mng", ReadMng, "mng/scene.pam", PixelFormat::Bgra32,
                                 SourceDepth::Bits32},
                      // Two frames repeating for ever without a delay: the first comes back
                      // and the read ends.
                      ReaderCase{"mng/animated.mng", ReadMng, "mng/scene.pam", PixelFormat::Bgra32,
                                 SourceDepth::Bits32}));

TEST(GifReader, FrameOnScreenWithLocalPaletteAndTransparency) {
  // Screen 6 x 5, a 3 x 2 frame at (2, 1) with its own palette (blue,
  // yellow, cyan, magenta) and transparent index 2 (cyan).
  const Picture pic = ReadGif(LoadFixture("gif/transparent-local.gif"));
  // The picture takes the 6 x 5 screen size, not the 3 x 2 size of the frame.
  ASSERT_EQ(pic.width, 6);
  ASSERT_EQ(pic.height, 5);
  // The frame's four local colours are placed first, and the palette is padded to the full 256
  // entries.
  ASSERT_EQ(pic.palette.size(), 256u);
  EXPECT_EQ(pic.palette[0], (Rgb{0, 0, 255}));
  EXPECT_EQ(pic.palette[1], (Rgb{255, 255, 0}));
  EXPECT_EQ(pic.palette[2], (Rgb{0, 255, 255}));
  EXPECT_EQ(pic.palette[3], (Rgb{255, 0, 255}));
  // Cells outside the frame hold 2, the transparent index, just as the frame's own transparent
  // pixels do. Rows 1 and 2, columns 2 to 4, hold the frame: 0 1 2 and 3 2 0.
  const uint8_t expected[5][6] = {{2, 2, 2, 2, 2, 2},
                                  {2, 2, 0, 1, 2, 2},
                                  {2, 2, 3, 2, 0, 2},
                                  {2, 2, 2, 2, 2, 2},
                                  {2, 2, 2, 2, 2, 2}};
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) EXPECT_EQ(pic.row(y)[x], expected[y][x]) << x << "," << y;
}

TEST(GifReader, FramePastTheScreenWidensThePicture) {
  // Screen 2 x 2 with background index 3; a 3 x 3 frame at (1, 1).
  const Picture pic = ReadGif(LoadFixture("gif/frame-past-screen.gif"));
  // The width and height grow to the frame's offset plus its size, 1 + 3 = 4, beyond the 2 x 2
  // screen.
  ASSERT_EQ(pic.width, 4);
  ASSERT_EQ(pic.height, 4);
  // Row 0 and column 0 lie outside the frame and keep the background index 3; the 3 x 3 frame
  // fills the rest.
  const uint8_t expected[4][4] = {{3, 3, 3, 3}, {3, 0, 1, 2}, {3, 2, 1, 0}, {3, 1, 1, 1}};
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(pic.row(y)[x], expected[y][x]) << x << "," << y;
}

}  // namespace
}  // namespace tessaro
