// SPDX-License-Identifier: GPL-3.0-or-later
// Fitting a picture to the canvas's carriers: thin lines kept by area.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>
#include <vector>

#include "convert/canvas.h"

namespace tessaro {
namespace {

TEST(CanvasFit, AreaAndLanczosKeepThinLinesThatNearestDrops) {
  // 1000 values to 200 cells: lines of 1, 2 and 3 values at full level.
  struct Case {
    int64_t at, width;
    float area;  // the cell's average
  };
  for (const Case& c : {Case{502, 1, 0.2f}, Case{501, 2, 0.4f}, Case{500, 3, 0.6f},
                        Case{503, 3, 0.4f},  // 503..505: two in cell 100, one in 101
                        Case{500, 1, 0.2f}, Case{504, 1, 0.2f}}) {
    std::vector<float> line(1000, 0.0f);
    for (int64_t v = c.at; v < c.at + c.width; ++v) line[v] = 1.0f;
    std::vector<float> area(200), nearest(200), lanczos(200);
    FitLine(line.data(), 1000, 1, area.data(), 200, 1, CanvasFit::Area);
    FitLine(line.data(), 1000, 1, nearest.data(), 200, 1, CanvasFit::Nearest);
    FitLine(line.data(), 1000, 1, lanczos.data(), 200, 1, CanvasFit::Lanczos);
    EXPECT_FLOAT_EQ(area[100], c.area) << c.at << "+" << c.width;
    float total = 0, lanczosTotal = 0;
    for (float a : area) total += a;
    for (float a : lanczos) lanczosTotal += a;
    EXPECT_FLOAT_EQ(total * 5, static_cast<float>(c.width)) << "nothing lost nor made";
    // Nearest takes value 500 alone: lines off it vanish, a line on it comes
    // out at full level.
    EXPECT_EQ(nearest[100], c.at <= 500 && 500 < c.at + c.width ? 1.0f : 0.0f);
    // Lanczos, widened five times, keeps the line's share of light wherever
    // it lies in the cell (an unwidened kernel gives a 1-px line all or
    // nothing), a little more than area's: its side lobes' negative levels
    // are cut to silence.
    EXPECT_GT(lanczosTotal * 5, 0.95 * c.width) << c.at << "+" << c.width;
    EXPECT_LT(lanczosTotal * 5, 1.3 * c.width) << c.at << "+" << c.width;
    const float peak = *std::max_element(lanczos.begin(), lanczos.end());
    EXPECT_GT(peak, 0.6f * c.width / 5) << c.at << "+" << c.width;
    EXPECT_LT(peak, 1.2f * c.width / 5) << c.at << "+" << c.width;
  }
  // Fractional cover: 3 values to 2 cells, each cell 1.5 values.
  const float three[] = {1.0f, 0.5f, 0.0f};
  float two[2];
  FitLine(three, 3, 1, two, 2, 1, CanvasFit::Area);
  EXPECT_FLOAT_EQ(two[0], (1.0f + 0.25f) / 1.5f);
  EXPECT_FLOAT_EQ(two[1], 0.25f / 1.5f);
}

TEST(CanvasFit, LanczosKeepsAnEvenGreyAndStaysWithinTheLevels) {
  for (const auto& [n, m] : {std::pair<int64_t, int64_t>{1000, 200}, {7, 3}, {5, 17}, {300, 299}}) {
    // An even grey stays even to the ends, where part of the kernel falls
    // outside the line.
    std::vector<float> grey(n, 0.5f), out(m);
    FitLine(grey.data(), n, 1, out.data(), m, 1, CanvasFit::Lanczos);
    for (int64_t i = 0; i < m; ++i) ASSERT_NEAR(out[i], 0.5f, 1e-6) << n << "->" << m << " " << i;
    // A hard edge rings, but no level goes below silence or above full.
    std::vector<float> edge(n, 0.0f);
    std::fill(edge.begin() + n / 2, edge.end(), 1.0f);
    FitLine(edge.data(), n, 1, out.data(), m, 1, CanvasFit::Lanczos);
    for (int64_t i = 0; i < m; ++i) {
      ASSERT_GE(out[i], 0.0f) << n << "->" << m << " " << i;
      ASSERT_LE(out[i], 1.0f) << n << "->" << m << " " << i;
    }
  }
}

TEST(CanvasFit, TallPicturesAreFittedToTheMostCarriers) {
  Picture p;
  p.width = 3;
  p.height = CanvasMaxCarriers * 2;
  p.format = PixelFormat::Bgr24;
  p.pixels.assign(p.stride() * p.height, 0);
  // Every other row lit: area gives half level everywhere.
  for (int y = 0; y < p.height; y += 2) std::fill_n(p.row(y), p.stride(), 255);
  CanvasChoices c;
  c.rate = 8000;
  c.low = 100;
  c.high = 3000;
  c.seconds = 1;
  const Canvas canvas = CanvasOfPicture(p, c);
  ASSERT_EQ(canvas.carriers(), CanvasMaxCarriers);
  ASSERT_EQ(canvas.slices, 3);
  for (float a : canvas.levels[0]) ASSERT_FLOAT_EQ(a, 0.5f);
}

// A grey picture of w x h, pixel (x, y) from the function (y = 0 at the top).
Picture Grey(int w, int h, uint8_t (*pixel)(int, int)) {
  Picture p;
  p.width = w;
  p.height = h;
  p.format = PixelFormat::Bgr24;
  p.pixels.assign(p.stride() * p.height, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) std::fill_n(p.row(y) + 3 * x, 3, pixel(x, y));
  return p;
}

TEST(CanvasFit, TheRightPictureIsFittedToTheLeftOnesGrid) {
  // Left 8 x 4: every pixel lit. Right 16 x 8: the top quarter of rows (the
  // highest two carriers' worth) lit in the first half of its columns.
  const Picture left = Grey(8, 4, [](int, int) -> uint8_t { return 255; });
  const Picture right =
      Grey(16, 8, [](int x, int y) -> uint8_t { return x < 8 && y < 2 ? 255 : 0; });
  CanvasChoices c;
  c.rate = 8000;
  c.low = 500;
  c.high = 2000;
  c.seconds = 1;
  for (const CanvasFit fit : {CanvasFit::Area, CanvasFit::Nearest, CanvasFit::Lanczos}) {
    c.fit = fit;
    const Canvas canvas = CanvasOfPictures(left, right, c);
    ASSERT_EQ(canvas.channels(), 2);
    ASSERT_EQ(canvas.carriers(), 4);
    ASSERT_EQ(canvas.slices, 8);
    for (int32_t s = 0; s < 8; ++s)
      for (int32_t i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(canvas.levels[0][s * 4 + i], 1.0f);
        // Carrier 3 (the top row) in slices 0..3: the lit corner, halved
        // in size along both axes.
        const float wanted = s < 4 && i == 3 ? 1.0f : 0.0f;
        EXPECT_NEAR(canvas.levels[1][s * 4 + i], wanted, fit == CanvasFit::Lanczos ? 0.15 : 0)
            << "fit " << static_cast<int>(fit) << ", slice " << s << ", carrier " << i;
      }
  }
  c.stereo = true;
  EXPECT_THROW(CanvasOfPictures(left, right, c), std::invalid_argument);
}

TEST(CanvasBand, BandsPerOctaveFromTheLowEdge) {
  struct Case {
    double low, high;
    int32_t perOctave;
    int32_t carriers;
    double top;
  };
  for (const Case& c : {Case{110, 880, 12, 37, 880},  // three octaves exactly
                        Case{100, 1000, 3, 10, 800}, Case{1000, 1200, 2, 1, 1000},
                        Case{20, 20000, 400, 3987, 20 * std::exp2(3986.0 / 400)}}) {
    CanvasChoices choices;
    choices.low = c.low;
    choices.high = c.high;
    SpaceByOctaves(choices, c.perOctave);
    EXPECT_EQ(choices.scale, CanvasScale::Log);
    ASSERT_EQ(choices.carriers, c.carriers) << c.low << ".." << c.high << " / " << c.perOctave;
    EXPECT_NEAR(choices.high, c.top, 1e-9 * c.top);
    // Carrier i sits i/N octave above the low edge.
    for (int32_t i = 0; i < c.carriers; ++i)
      ASSERT_NEAR(CarrierFrequency(choices.scale, choices.low, choices.high, i, c.carriers),
                  c.low * std::exp2(static_cast<double>(i) / c.perOctave), 1e-9 * c.top);
  }
  CanvasChoices tooMany;
  tooMany.low = 20;
  tooMany.high = 20000;
  try {
    SpaceByOctaves(tooMany, 1200);
    ADD_FAILURE() << "11959 carriers taken";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(),
                 "1200 bands per octave from 20 to 20000 Hz make 11959 carriers; a canvas has at "
                 "most 4096");
  }
}

TEST(CanvasLevels, GreyToAmplitude) {
  struct Case {
    double gamma, dbRange;
    int grey;
    double amplitude;
  };
  for (const Case& c : {Case{1, 0, 0, 0}, Case{1, 0, 255, 1}, Case{1, 0, 51, 0.2},
                        Case{2, 0, 51, 0.04}, Case{1, 60, 0, 0}, Case{1, 60, 255, 1},
                        Case{1, 60, 1, std::pow(10.0, -60.0 / 20 * 254 / 255)},
                        Case{1, 40, 51, std::pow(10.0, -0.8 * 40 / 20)},
                        Case{0.5, 60, 51, std::pow(10.0, (std::sqrt(0.2) - 1) * 3)}}) {
    CanvasChoices choices;
    choices.gamma = c.gamma;
    choices.dbRange = c.dbRange;
    EXPECT_NEAR(AmplitudeTable(choices)[c.grey], c.amplitude, 1e-6)
        << "gamma " << c.gamma << ", " << c.dbRange << " dB, grey " << c.grey;
  }
}

}  // namespace
}  // namespace tessaro
