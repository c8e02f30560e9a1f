// SPDX-License-Identifier: GPL-3.0-or-later
// The level pass: adjusted levels, extremes, row sums and readiness.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "picture/greyfile.h"
#include "picture/levels.h"
#include "prepare_testutil.h"

namespace tessaro {
namespace {

using testing::GreyPicture;
using testing::TempDir;

// Each case is a picture one row of levels wide and two rows high, the contrast and brightness it
// is adjusted with, and the extremes and readiness flags the pass must report for it.
struct LevelCase {
  const char* name;
  std::vector<int> greys;
  int32_t contrast, brightness;
  int32_t greyMax, greyMin;
  bool contrastOk, brightnessOk;
};

// The cases pin the rule: level = (g - 127) * contrast / 100 + brightness, truncated toward zero.
// At 155/127, 0 gives -19685 / 100 = -196, plus 127 is -69, and 255 gives 198 + 127 = 325. The
// extremes keep these unclamped values. Contrast is ready only when GreyMax - GreyMin exceeds 220
// (220 fails, 221 passes). Brightness is ready only when GreyMax + GreyMin lies in 216..294 (215
// and 295 fail).
TEST(AdjustLevels, ExtremesAndReadiness) {
  const LevelCase cases[] = {
      {"0 and 255 at 155/127", {0, 255}, 155, 127, 325, -69, true, true},
      {"126 truncates -1.55 to -1", {126}, 155, 127, 126, 126, false, true},
      {"127 gives the brightness", {127}, 300, 45, 45, 45, false, false},
      {"spread 220", {17, 237}, 100, 127, 237, 17, false, true},
      {"spread 221", {17, 238}, 100, 127, 238, 17, true, true},
      {"sum 215", {0, 255}, 100, 107, 235, -20, true, false},
      {"sum 216", {0, 254}, 100, 108, 235, -19, true, true},
      {"sum 294", {0, 254}, 100, 147, 274, 20, true, true},
      {"sum 295", {0, 255}, 100, 147, 275, 20, true, false},
      {"all levels -10", {0}, 100, 117, 0, -10, false, false},
      {"uniform above 255", {255}, 300, 210, 594, 255, true, false},
      {"extreme products", {0, 255}, 300, 210, 594, -171, true, false},
      {"lowest levels", {0, 255}, 300, 45, 429, -336, true, false},
  };
  for (const LevelCase& c : cases) {
    SCOPED_TRACE(c.name);
    SharedState s;
    Picture grey = GreyPicture(static_cast<int32_t>(c.greys.size()), 2, c.greys);
    const Readiness r = AdjustLevels(grey, c.contrast, c.brightness, s);
    EXPECT_EQ(s.GreyMax, c.greyMax);
    EXPECT_EQ(s.GreyMin, c.greyMin);
    EXPECT_EQ(r.contrastOk, c.contrastOk);
    EXPECT_EQ(r.brightnessOk, c.brightnessOk);
  }
}

// Checked against the rule written out plainly, for every grey value.
TEST(AdjustLevels, UniformPicturesAreNeverReady) {
  // One state is reused for every pass, so the expectations below also show that each pass starts
  // its extremes afresh instead of carrying over the last picture's.
  SharedState s;
  for (int32_t contrast : {10, 99, 100, 155, 250, 300})
    for (int32_t brightness : {45, 100, 127, 180, 210})
      for (int g = 0; g < 256; ++g) {
        Picture grey = GreyPicture(3, 2, {g});
        const Readiness r = AdjustLevels(grey, contrast, brightness, s);
        // The rule written out, with C++ division truncating toward zero just as the cases above
        // expect.
        const int32_t v = (g - 127) * contrast / 100 + brightness;
        const auto trace = ::testing::Message() << g << " at " << contrast << "/" << brightness;
        // A uniform picture can never be ready. For v in 0..255 the spread is 0. Above 255 (at
        // most 594) GreyMin stays at its starting 255, so the sum is at least 511. Below 0 (at
        // least -336) GreyMax stays 0, so the sum is negative.
        EXPECT_FALSE(r.ready()) << trace;
        EXPECT_EQ(s.GreyMax, std::max(v, 0)) << trace;
        EXPECT_EQ(s.GreyMin, std::min(v, 255)) << trace;
        // The picture's own pixel is rewritten with the level clamped to 0..255, while the
        // extremes above keep the unclamped value.
        EXPECT_EQ(grey.pixels[0], std::clamp(v, 0, 255)) << trace;
      }
}

// Pictures with no pixels: MaxRowSum starts at 77 so the test can show it is reset to 0. The
// extremes keep their starting 0 and 255, which gives a spread of -255 (not ready) and a sum of
// 255 (ready).
TEST(AdjustLevels, PictureWithoutPixels) {
  for (auto [w, h] : {std::pair{126, 0}, std::pair{0, 94}, std::pair{0, 0}}) {
    SharedState s;
    s.MaxRowSum = 77;
    Picture grey = Picture::Make(w, h, PixelFormat::Bgr24, SourceDepth::Bits24);
    const Readiness r = AdjustLevels(grey, 155, 127, s);
    EXPECT_EQ(s.GreyMax, 0);
    EXPECT_EQ(s.GreyMin, 255);
    EXPECT_EQ(s.MaxRowSum, 0.0f);
    EXPECT_FALSE(r.contrastOk);
    EXPECT_TRUE(r.brightnessOk);
  }
}

// Where each clamped level lands: the raster at (x + 1, y + 1), all three
// bytes of the pixel, and the row callback, in row order.
TEST(AdjustLevels, WritesRasterPixelsAndRows) {
  SharedState s;
  // Every cell is pre-filled with 0xAB so that any cell the pass leaves alone stays recognisable.
  std::fill(s.Raster.cells.begin(), s.Raster.cells.end(), 0xAB);
  Picture grey = GreyPicture(3, 2, {0, 126, 128, 255, 127, 200});
  // At 155/127: 0 goes to -69 and clamps to 0, 128 gives 1 + 127 = 128, 255 gives 325 and clamps
  // to 255, and 200 gives 73 * 155 / 100 = 113, plus 127 is 240.
  const std::vector<std::vector<int>> want = {{0, 126, 128}, {255, 127, 240}};  // at 155/127
  std::vector<std::vector<int>> rows;
  // The callback gets the row index, that row's clamped levels and the width; the index must equal
  // the number of rows seen so far, so rows arrive in order.
  AdjustLevels(grey, 155, 127, s, [&](int row, const uint8_t* levels, int width) {
    EXPECT_EQ(row, static_cast<int>(rows.size()));
    rows.emplace_back(levels, levels + width);
  });
  EXPECT_EQ(rows, want);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      // The raster is offset by one in both directions, leaving row 0 and column 0 as a border.
      EXPECT_EQ(s.Raster.at(x + 1, y + 1), want[y][x]) << x << "," << y;
      // All three bytes of each 24-bit pixel receive the same clamped level.
      for (int k = 0; k < 3; ++k) EXPECT_EQ(grey.row(y)[3 * x + k], want[y][x]) << x << "," << y;
    }
  // Borders and cells outside the picture are not the pass's to write.
  for (auto [g, q] : {std::pair{0, 0}, {0, 1}, {1, 0}, {3, 0}, {4, 1}, {1, 3}})
    EXPECT_EQ(s.Raster.at(g, q), 0xAB) << g << "," << q;
}

TEST(AdjustLevels, MaxRowSumIsTheLargestClampedRowSum) {
  SharedState s;
  Picture grey = Picture::Make(200, 4, PixelFormat::Bgr24, SourceDepth::Bits24);
  const int rowGrey[] = {100, 255, 10, 255};
  // At 100/127 the level equals the grey, so the row sums are 20000, 51000, 2000 and 51000, and
  // the largest is 200 * 255.
  for (int y = 0; y < 4; ++y) std::fill(grey.row(y), grey.row(y) + grey.stride(), rowGrey[y]);
  AdjustLevels(grey, 100, 127, s);
  EXPECT_EQ(s.MaxRowSum, 51000.0f);
  Picture dim = GreyPicture(200, 3, {10});
  AdjustLevels(dim, 100, 127, s);  // each pass starts again from 0
  // 200 * 10 = 2000 is below the previous 51000, which is only possible because the maximum
  // restarts from 0.
  EXPECT_EQ(s.MaxRowSum, 2000.0f);
  Picture bright = GreyPicture(200, 2, {255, 200});
  AdjustLevels(bright, 300, 127, s);  // 511 and 346 before the clamp
  EXPECT_EQ(s.MaxRowSum, 51000.0f);
  Picture dark = GreyPicture(200, 1, {0});
  // (0 - 127) * 3 + 127 = -254, clamped to 0, so each row sums to 0.
  AdjustLevels(dark, 300, 127, s);  // every level clamped to 0
  EXPECT_EQ(s.MaxRowSum, 0.0f);
}

// "Inverted" plays the top row first: the raster holds the picture's rows in
// exactly the reverse order, for every height (odd, even, one row).
TEST(FillRaster, MirroredIsTheExactRowReversal) {
  for (const int height : {1, 2, 5, 233}) {
    Picture adjusted = Picture::Make(3, height, PixelFormat::Bgr24, SourceDepth::Bits24);
    // Row y holds y + 1, so each raster cell names its source row and 0 can only mean unwritten.
    for (int y = 0; y < height; ++y)
      std::fill(adjusted.row(y), adjusted.row(y) + adjusted.stride(), static_cast<uint8_t>(y + 1));
    for (const bool mirrored : {false, true}) {
      SharedState s;
      s.PicWidth = 3;
      s.PicHeight = height;
      // Unmirrored, raster row r + 1 holds source row r. Mirrored, it holds source row height - 1
      // - r, so with five rows the first raster row gets the value 5.
      FillRaster(adjusted, mirrored, s);
      for (int r = 0; r < height; ++r)
        for (int c = 0; c < 3; ++c)
          ASSERT_EQ(s.Raster.at(c + 1, r + 1), mirrored ? height - r : r + 1)
              << height << " rows, mirrored " << mirrored << ", row " << r;
      // A fresh state's raster is all zero, and the top border must stay that way.
      for (int c = 0; c <= 4; ++c) EXPECT_EQ(s.Raster.at(c, 0), 0) << "top border";
      // The cell below the picture is checked only when the picture leaves room under it in the
      // raster.
      if (height < MaxRows) {
        EXPECT_EQ(s.Raster.at(1, height + 1), 0) << "below the picture";
      }
    }
  }
}

TEST(AdjustLevels, RefusesPicturesLargerThanTheRaster) {
  SharedState s;
  // One column and one row past the 200 columns and 233 rows that the other tests fill without
  // error.
  Picture wide = GreyPicture(201, 1, {0});
  Picture tall = GreyPicture(1, 234, {0});
  EXPECT_THROW(AdjustLevels(wide, 100, 127, s), PictureError);
  EXPECT_THROW(AdjustLevels(tall, 100, 127, s), PictureError);
}

class LevelPassFile : public ::testing::Test {
 protected:
  // Sentinel values 11 to 55 let ExpectUnchanged detect any write by a pass that fails. The grey
  // file is accepted only when it is PicWidth x PicHeight, here 4 x 3.
  void SetUp() override {
    greyPath = dir.File(TempBitmapName);
    s.PicWidth = 4;
    s.PicHeight = 3;
    s.GreyMax = 11;
    s.GreyMin = 22;
    s.MaxRowSum = 33;
    s.Raster.at(1, 1) = 44;
    adjusted = GreyPicture(1, 1, {55});
  }
  void ExpectUnchanged() {
    EXPECT_EQ(s.GreyMax, 11);
    EXPECT_EQ(s.GreyMin, 22);
    EXPECT_EQ(s.MaxRowSum, 33);
    EXPECT_EQ(s.Raster.at(1, 1), 44);
    EXPECT_EQ(adjusted.width, 1);
    EXPECT_EQ(adjusted.pixels[0], 55);
  }
  TempDir dir;
  std::string greyPath;
  ConversionParameters p;
  SharedState s;
  Picture adjusted;
};

TEST_F(LevelPassFile, MissingFileLeavesEverything) {
  bool called = false;
  // A missing grey file returns false before anything is adjusted, so the row callback never runs.
  EXPECT_FALSE(LevelPassFromFile(greyPath, p, s, adjusted,
                                 [&](int, const uint8_t*, int) { called = true; }));
  EXPECT_FALSE(called);
  ExpectUnchanged();
}

TEST_F(LevelPassFile, UnreadableOrForeignFileLeavesEverything) {
  // A well-formed file of the wrong size returns false, just like a missing one, whereas a damaged
  // file below throws; both leave the state alone.
  WriteGreyBitmap(greyPath, GreyPicture(5, 3, {1}));          // not PicWidth x PicHeight
  EXPECT_FALSE(LevelPassFromFile(greyPath, p, s, adjusted));  // as if there were none
  ExpectUnchanged();
  std::FILE* f = std::fopen(greyPath.c_str(), "wb");
  std::fputs("BMnot really", f);
  std::fclose(f);
  EXPECT_THROW(LevelPassFromFile(greyPath, p, s, adjusted), PictureError);
  ExpectUnchanged();
}

// Every pass starts again from the file: settings never accumulate.
TEST_F(LevelPassFile, AdjustmentsDoNotAccumulate) {
  WriteGreyBitmap(greyPath, GreyPicture(4, 3, {0, 30, 90, 127, 160, 200, 255}));
  p.Contrast = 300;
  p.Brightness = 45;
  // The first pass at the extreme 300/45 writes both the adjusted picture and the raster that the
  // second pass then starts from.
  ASSERT_TRUE(LevelPassFromFile(greyPath, p, s, adjusted));
  p.Contrast = 120;
  p.Brightness = 130;
  const auto twice = LevelPassFromFile(greyPath, p, s, adjusted);
  const Picture second = adjusted;
  const SharedState afterTwo = s;

  // The same file is run once at 120/130 into a zeroed raster and an empty picture. If the
  // two-pass results equal this single pass, the second pass depended only on the file and the
  // current settings.
  SharedState fresh = s;
  fresh.Raster = {};
  Picture once;
  const auto direct = LevelPassFromFile(greyPath, p, fresh, once);
  ASSERT_TRUE(twice && direct);
  EXPECT_EQ(second.pixels, once.pixels);
  EXPECT_EQ(afterTwo.Raster.cells, fresh.Raster.cells);
  EXPECT_EQ(afterTwo.GreyMax, fresh.GreyMax);
  EXPECT_EQ(afterTwo.GreyMin, fresh.GreyMin);
  EXPECT_EQ(afterTwo.MaxRowSum, fresh.MaxRowSum);
}

}  // namespace
}  // namespace tessaro
