// SPDX-License-Identifier: GPL-3.0-or-later
// Fitting, resampling, grey conversion and automatic levels.
#include "core/rounding.h"
#include "picture/fit.h"
#include "picture/greyfile.h"
#include "picture/levels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "prepare_testutil.h"

namespace tessaro {
namespace {

using testing::GreyPicture;
using testing::TempDir;

// The cases mix exact halves, which go to the even neighbour for both signs (2.5 → 2, 3.5 → 4,
// −1.5 → −2, −0.5 → 0), with values just off a half and whole numbers, which must come back
// unchanged.
TEST(RoundHalfEven, HalvesGoToTheEvenNeighbour) {
  const std::pair<long double, int32_t> cases[] = {
      {312.5L, 312}, {1562.5L, 1562}, {127.5L, 128}, {124.5L, 124}, {330.5L, 330}, {97.5L, 98},
      {2.5L, 2},     {3.5L, 4},       {0.5L, 0},     {-0.5L, 0},    {-1.5L, -2},   {-2.5L, -2},
      {0.49L, 0},    {0.51L, 1},      {-0.51L, -1},  {5.0L, 5},     {-7.0L, -7}};
  // The long double is printed as a double only for the failure message.
  for (const auto& [v, want] : cases) EXPECT_EQ(RoundHalfEven(v), want) << static_cast<double>(v);
}

// One row of the fit table: the source size and parameters go in, and the expected carrier count
// and fitted size come out.
struct FitCase {
  int32_t w, h, bandwidth, deltaF;
  int32_t carriers, picW, picH;
};

TEST(FitAndGrey, FitsEveryWorkedSize) {
  // The carrier counts here equal Bandwidth10Hz × 10 / DeltaF rounded down: 1900 / 15 ≈ 126.7
  // gives 126, 2800 / 14 gives 200 and 1000 / 20 gives 50. The last case shrinks 1000 columns to
  // 126, a factor near 7.94, so its single row becomes 0.
  const FitCase cases[] = {
      {640, 480, 190, 15, 126, 125, 94},   // float ratio just above 640/126
      {126, 233, 190, 15, 126, 126, 233},  // tie: both ratios 1.0
      {1000, 10, 280, 14, 200, 200, 2},   {10, 1000, 100, 20, 50, 2, 233},
      {100, 100, 190, 15, 126, 125, 125},  // enlarged
      {640, 480, 280, 14, 200, 199, 149}, {640, 480, 100, 20, 50, 49, 37},
      {1000, 1, 190, 15, 126, 126, 0},  // no rows
  };
  for (const FitCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h) + " at " +
                 std::to_string(c.carriers));
    ConversionParameters p;
    p.Bandwidth10Hz = c.bandwidth;
    p.DeltaF = c.deltaF;
    SharedState s;
    const auto grey = FitAndGrey(GreyPicture(c.w, c.h, {90}), p, s);
    ASSERT_TRUE(grey);
    EXPECT_EQ(s.SourceWidth, c.w);
    EXPECT_EQ(s.SourceHeight, c.h);
    EXPECT_EQ(s.Carriers, c.carriers);
    EXPECT_EQ(s.PicWidth, c.picW);
    EXPECT_EQ(s.PicHeight, c.picH);
    EXPECT_EQ(grey->width, c.picW);
    EXPECT_EQ(grey->height, c.picH);
    // The grey result keeps three bytes per pixel, so a fit with no rows gives an empty buffer
    // rather than a failure.
    EXPECT_EQ(grey->pixels.size(), size_t(3) * c.picW * c.picH);
  }
  // The scale is pinned to its exact float value under default parameters. The second check shows
  // that it lies above the exact 640 / 126, not below it.
  SharedState s;
  FitAndGrey(GreyPicture(640, 480, {0}), ConversionParameters{}, s);
  EXPECT_EQ(s.FitScale, 5.0793653f);
  EXPECT_GT(static_cast<double>(s.FitScale), 640.0 / 126.0);
}

TEST(ComputeFit, StaysInsideTheGridAndReachesItsBound) {
  // The sides run from 1 to 30000 and include values around 100, 126, 233 and twice 233. Every
  // pair is tried in both orders, so fits bound by width and fits bound by height are both
  // covered.
  const int32_t sides[] = {1, 2, 3, 7, 50, 99, 100, 101, 126, 233, 466, 640, 1023, 4000, 30000};
  for (int32_t carriers : {50, 93, 126, 175, 200})
    for (int32_t w : sides)
      for (int32_t h : sides) {
        const auto fit = ComputeFit(w, h, carriers);
        ASSERT_TRUE(fit);
        EXPECT_LE(fit->width, carriers) << w << "x" << h << " at " << carriers;
        EXPECT_LE(fit->height, MaxRows) << w << "x" << h << " at " << carriers;
        // At least one side must come within one of its limit, so a fit never leaves both sides
        // well short.
        EXPECT_TRUE(fit->width >= carriers - 1 || fit->height >= MaxRows - 1)
            << w << "x" << h << " at " << carriers;
      }
  // A zero source side gives no fit at all. In the 1000 × 1 case, by contrast, the source has a
  // row and only the fitted height drops to 0.
  EXPECT_FALSE(ComputeFit(0, 0, 126));
  EXPECT_FALSE(ComputeFit(10, 0, 126));
}

TEST(FitAndGrey, EmptySourceChangesNothing) {
  // Each field starts at an unusual value so the checks below can show that the failed call wrote
  // nothing, including in the raster.
  SharedState s;
  s.SourceWidth = 7;
  s.Carriers = 99;
  s.PicWidth = 5;
  s.GreyMax = 42;
  s.Raster.at(200, 233) = 9;
  Picture empty;
  empty.width = 0;
  empty.height = 0;
  EXPECT_FALSE(FitAndGrey(empty, ConversionParameters{}, s));
  EXPECT_EQ(s.SourceWidth, 7);
  EXPECT_EQ(s.Carriers, 99);
  EXPECT_EQ(s.PicWidth, 5);
  EXPECT_EQ(s.GreyMax, 42);
  EXPECT_EQ(s.Raster.at(200, 233), 9);
}

// Source pixel per column: shrinking drops, enlarging repeats, always the
// pixel under the centre of the fitted one.
TEST(Resample, TakesThePixelUnderEachCentre) {
  struct Case {
    int32_t from, to;
    std::vector<int> picks;
  };
  // Each pick is the source index under the centre of fitted pixel j, that is (j + 0.5) × from /
  // to rounded down. For 2 → 5 this gives 0.2, 0.6, 1.0, 1.4 and 1.8, so 0, 0, 1, 1, 1; for 640 →
  // 4 it gives 80, 240, 400 and 560.
  const Case cases[] = {{4, 2, {1, 3}},
                        {2, 5, {0, 0, 1, 1, 1}},
                        {3, 3, {0, 1, 2}},
                        {5, 1, {2}},
                        {640, 4, {80, 240, 400, 560}}};
  for (const Case& c : cases) {
    // The same samples go through a one-row picture and a one-column picture, so one table checks
    // both axes.
    Picture row = Picture::Make(c.from, 1, PixelFormat::Bgr24, SourceDepth::Bits24);
    Picture column = Picture::Make(1, c.from, PixelFormat::Bgr24, SourceDepth::Bits24);
    // Each index is split into blue (low byte) and green (high byte) so that indices up to 639 fit
    // in the 8-bit channels.
    for (int i = 0; i < c.from; ++i) {
      row.pixels[3 * i] = column.pixels[3 * i] = static_cast<uint8_t>(i);
      row.pixels[3 * i + 1] = column.pixels[3 * i + 1] = static_cast<uint8_t>(i >> 8);
    }
    const Picture wide = Resample(row, c.to, 1);
    const Picture tall = Resample(column, 1, c.to);
    for (int i = 0; i < c.to; ++i) {
      EXPECT_EQ(wide.pixels[3 * i] | wide.pixels[3 * i + 1] << 8, c.picks[i])
          << c.from << "->" << c.to;
      EXPECT_EQ(tall.pixels[3 * i] | tall.pixels[3 * i + 1] << 8, c.picks[i])
          << c.from << "->" << c.to;
    }
  }
}

TEST(Resample, ReadsPaletteAndFourByteSources) {
  Picture pal = Picture::Make(3, 1, PixelFormat::Palette8, SourceDepth::Bits8);
  pal.palette = {{10, 20, 30}, {40, 50, 60}};
  pal.pixels = {1, 0, 7};  // 7 lies past the palette: black
  const Picture a = Resample(pal, 3, 1);
  // The output has three bytes per pixel, with each palette entry written in the reverse of its
  // listed order, so index 1 gives 60, 50, 40.
  EXPECT_EQ(std::vector<uint8_t>(a.pixels.begin(), a.pixels.end()),
            (std::vector<uint8_t>{60, 50, 40, 30, 20, 10, 0, 0, 0}));

  Picture bgra = Picture::Make(2, 1, PixelFormat::Bgra32, SourceDepth::Bits32);
  bgra.pixels = {1, 2, 3, 255, 4, 5, 6, 0};
  // The fourth byte of each source pixel is dropped whatever its value, 255 or 0, leaving three
  // bytes per pixel.
  const Picture b = Resample(bgra, 2, 1);
  EXPECT_EQ(std::vector<uint8_t>(b.pixels.begin(), b.pixels.end()),
            (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
}

TEST(ConvertToGrey, WeighsRedGreenBlueAndFindsTheExtremes) {
  struct Case {
    Rgb c;
    int grey;
  };
  // White gives 255, although red, green and blue alone give 76 + 150 + 28 = 254. So the grey is
  // not the sum of three separately rounded parts.
  const Case cases[] = {{{1, 1, 1}, 1},    {{255, 0, 0}, 76},      {{0, 255, 0}, 150},
                        {{0, 0, 255}, 28}, {{255, 255, 255}, 255}, {{128, 64, 32}, 79},
                        {{0, 0, 0}, 0}};
  Picture p = Picture::Make(std::size(cases), 1, PixelFormat::Bgr24, SourceDepth::Bits24);
  for (size_t i = 0; i < std::size(cases); ++i) {
    p.pixels[3 * i] = cases[i].c.b;
    p.pixels[3 * i + 1] = cases[i].c.g;
    p.pixels[3 * i + 2] = cases[i].c.r;
  }
  SharedState s;
  ConvertToGrey(p, s);
  for (size_t i = 0; i < std::size(cases); ++i)
    for (int k = 0; k < 3; ++k) EXPECT_EQ(p.pixels[3 * i + k], cases[i].grey) << i;
  EXPECT_EQ(s.GreyMax, 255);
  EXPECT_EQ(s.GreyMin, 0);

  // A picture with no rows leaves the extremes at their starting ends, maximum 0 and minimum 255,
  // and overwrites the values from the previous call.
  Picture none = Picture::Make(126, 0, PixelFormat::Bgr24, SourceDepth::Bits24);
  ConvertToGrey(none, s);
  EXPECT_EQ(s.GreyMax, 0);
  EXPECT_EQ(s.GreyMin, 255);
}

TEST(AutoContrastFor, SpreadTable) {
  // Both ends of the table fall back to 100: spreads of 240 and more, of 15 and less, and negative
  // ones. Between them the value grows as the spread narrows; for example, 80 gives 312 and 16
  // gives 1562.
  const std::pair<int32_t, int32_t> cases[] = {
      {240, 100}, {239, 105}, {210, 119}, {100, 250}, {84, 298},   {83, 301}, {80, 312},
      {20, 1250}, {16, 1562}, {15, 100},  {0, 100},   {-255, 100}, {255, 100}};
  for (const auto& [spread, want] : cases) EXPECT_EQ(AutoContrastFor(spread), want) << spread;
}

// A level pass on every contrast or brightness change, as the window does.
class PassListener : public ParameterListener {
 public:
  // It holds references to the same parameters and state that the model changes, so each pass
  // reads the values current at the moment the model calls it.
  PassListener(ConversionParameters& p, SharedState& s, std::string greyPath)
      : p_(p), s_(s), greyPath_(std::move(greyPath)) {}
  void AdjustDue() override {
    const auto r = LevelPassFromFile(greyPath_, p_, s_, adjusted);
    // A pass that returns nothing is not recorded, so passes counts only completed ones.
    if (!r) return;
    passes.emplace_back(s_.GreyMax, s_.GreyMin);
    last = r;
  }
  std::vector<std::pair<int32_t, int32_t>> passes;  // GreyMax, GreyMin after each pass
  std::optional<Readiness> last;
  // One output buffer is reused by every pass.
  Picture adjusted;

 private:
  ConversionParameters& p_;
  SharedState& s_;
  std::string greyPath_;
};

// One auto-level example: the picture extremes and starting sliders go in; the computed automatic
// contrast, the final sliders and the readiness come out.
struct AutoCase {
  const char* name;
  int lo, hi;                // grey extremes of the picture
  int32_t contrast, bright;  // slider positions before the fit
  int32_t autoContrast, wantContrast;
  int32_t usedMax, usedMin;  // extremes the brightness is taken from
  int32_t wantBright;
  bool ready;  // after the last pass, if any ran
};

TEST(ApplyAutoLevels, EveryWorkedExample) {
  // A slider the fit leaves alone gets no pass. For example, open 0..10 keeps contrast at 100, so
  // only the brightness move from 127 to 210 triggers a pass.
  const AutoCase cases[] = {
      {"open 20..230", 20, 230, 100, 127, 119, 119, 249, 0, 131, true},
      {"open 50..150", 50, 150, 100, 127, 250, 250, 184, -65, 195, true},
      {"open 100..180", 100, 180, 100, 127, 312, 300, 286, 46, 89, true},
      {"open 200..220", 200, 220, 100, 127, 1250, 300, 406, 255, 45, false},
      {"open full range", 0, 255, 100, 127, 100, 100, 255, 0, 127, false},
      {"open uniform 200", 200, 200, 100, 127, 100, 100, 200, 200, 55, false},
      {"open 0..10", 0, 10, 100, 127, 100, 100, 10, 0, 210, false},
      {"bandwidth 150/100", 20, 230, 150, 100, 119, 119, 222, -27, 157, false},
      {"bandwidth, contrast already automatic", 20, 230, 119, 100, 119, 119, 230, 20, 130, true},
  };
  for (const AutoCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ConversionParameters p;
    p.Contrast = c.contrast;
    p.Brightness = c.bright;
    SharedState s;
    const std::string greyPath = dir.File(TempBitmapName);
    ParameterModel model(p, s);
    PassListener listener(p, s, greyPath);
    model.SetListener(&listener);

    // The 126 × 233 source with a three-level pattern fits unchanged, which the assertions
    // confirm. So GreyMin and GreyMax equal lo and hi exactly.
    const auto grey = FitAndGrey(GreyPicture(126, 233, {c.lo, (c.lo + c.hi) / 2, c.hi}), p, s);
    ASSERT_TRUE(grey);
    ASSERT_EQ(s.PicWidth, 126);
    ASSERT_EQ(s.GreyMin, c.lo);
    ASSERT_EQ(s.GreyMax, c.hi);
    // The grey bitmap must be on disk before the auto levels run, because each pass reads it back
    // from greyPath.
    WriteGreyBitmap(greyPath, *grey);
    ApplyAutoLevels(s, model);

    EXPECT_EQ(s.AutoContrast, c.autoContrast);
    EXPECT_EQ(p.Contrast, c.wantContrast);
    EXPECT_EQ(p.Brightness, c.wantBright);
    // The expected pass count is one for each slider the fit moved; an unchanged slider brings no
    // notification.
    const bool contrastPass = c.wantContrast != c.contrast;
    const bool brightPass = c.wantBright != c.bright;
    ASSERT_EQ(listener.passes.size(), size_t{contrastPass} + size_t{brightPass});
    // The first pass follows the contrast change, and its recorded extremes are the ones the
    // brightness is based on. Without that pass, they are the picture's own extremes.
    if (contrastPass) {
      EXPECT_EQ(listener.passes[0], std::make_pair(c.usedMax, c.usedMin));
    } else {
      EXPECT_EQ(std::make_pair(c.usedMax, c.usedMin), std::make_pair(c.hi, c.lo));
    }
    if (listener.last) {
      EXPECT_EQ(listener.last->ready(), c.ready);
    }
  }
}

// This starts like the bandwidth 150/100 case but checks the second pass: its extremes are 279 and
// 30, and contrast is accepted while brightness still is not.
TEST(ApplyAutoLevels, BandwidthCaseEndsAt279And30) {
  TempDir dir;
  ConversionParameters p;
  p.Contrast = 150;
  p.Brightness = 100;
  SharedState s;
  const std::string greyPath = dir.File(TempBitmapName);
  ParameterModel model(p, s);
  PassListener listener(p, s, greyPath);
  model.SetListener(&listener);
  WriteGreyBitmap(greyPath, *FitAndGrey(GreyPicture(126, 233, {20, 230}), p, s));
  ApplyAutoLevels(s, model);
  ASSERT_EQ(listener.passes.size(), 2u);
  EXPECT_EQ(listener.passes[1], std::make_pair(279, 30));
  EXPECT_TRUE(listener.last->contrastOk);
  EXPECT_FALSE(listener.last->brightnessOk);
}

// A picture fitted to no rows: no pixel, so contrast 100 and brightness 127.
TEST(ApplyAutoLevels, PictureWithoutPixels) {
  TempDir dir;
  ConversionParameters p;
  p.Contrast = 100;
  p.Brightness = 127;
  SharedState s;
  const std::string greyPath = dir.File(TempBitmapName);
  ParameterModel model(p, s);
  PassListener listener(p, s, greyPath);
  model.SetListener(&listener);
  // 1000 × 1 fits to 126 × 0, so the grey bitmap holds no pixel.
  const auto grey = FitAndGrey(GreyPicture(1000, 1, {77}), p, s);
  ASSERT_TRUE(grey);
  EXPECT_EQ(s.PicWidth, 126);
  EXPECT_EQ(s.PicHeight, 0);
  WriteGreyBitmap(greyPath, *grey);
  ApplyAutoLevels(s, model);
  EXPECT_EQ(p.Contrast, 100);
  EXPECT_EQ(p.Brightness, 127);
  EXPECT_TRUE(listener.passes.empty());
  // With no slider change the model triggers no pass, so one is run by hand. It reports contrast
  // not ok, brightness ok and a maximum row sum of zero.
  listener.AdjustDue();  // the timer's pass
  ASSERT_TRUE(listener.last);
  EXPECT_FALSE(listener.last->contrastOk);
  EXPECT_TRUE(listener.last->brightnessOk);
  EXPECT_EQ(s.MaxRowSum, 0.0f);
}

// A narrower fit after a wider one: the old right-hand columns and lower rows
// must not stay in the raster, or the synthesis plays them.
TEST(FitAndGrey, ClearsTheRasterOutsideTheNewPicture) {
  TempDir dir;
  ConversionParameters p;
  p.Contrast = 100;
  p.Brightness = 127;
  // The first fit uses 200 carriers (2800 / 14); the second drops to 126 (1900 / 15) with a 125 ×
  // 125 fit.
  p.Bandwidth10Hz = 280;
  p.DeltaF = 14;
  SharedState s;
  const std::string greyPath = dir.File(TempBitmapName);
  Picture adjusted;

  WriteGreyBitmap(greyPath, *FitAndGrey(GreyPicture(200, 233, {255}), p, s));
  ASSERT_TRUE(LevelPassFromFile(greyPath, p, s, adjusted));
  // Grid column 200, row 233 is the far corner of the first, full-size fit.
  ASSERT_EQ(s.Raster.at(200, 233), 255);

  p.Bandwidth10Hz = 190;
  p.DeltaF = 15;
  WriteGreyBitmap(greyPath, *FitAndGrey(GreyPicture(100, 100, {255}), p, s));
  ASSERT_EQ(s.PicWidth, 125);
  ASSERT_EQ(s.PicHeight, 125);
  ASSERT_TRUE(LevelPassFromFile(greyPath, p, s, adjusted));
  for (int g = 0; g < GridColumns; ++g)
    for (int q = 0; q < GridRows; ++q) {
      // The raster is indexed from 1, so column 0 and row 0 also lie outside the picture and must
      // read 0.
      const bool inside = g >= 1 && g <= 125 && q >= 1 && q <= 125;
      ASSERT_EQ(s.Raster.at(g, q), inside ? 255 : 0) << "grid column " << g << ", row " << q;
    }
}

}  // namespace
}  // namespace tessaro
