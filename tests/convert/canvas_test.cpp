// SPDX-License-Identifier: GPL-3.0-or-later
// Fitting a picture to the canvas's carriers: thin lines kept by area.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "convert/canvas.h"

namespace tessaro {
namespace {

TEST(CanvasFit, AreaKeepsThinLinesThatNearestDrops) {
  // 1000 values to 200 cells: lines of 1, 2 and 3 values at full level.
  struct Case {
    int64_t at, width;
    float area;  // the cell's average
  };
  for (const Case& c : {Case{502, 1, 0.2f}, Case{501, 2, 0.4f}, Case{500, 3, 0.6f},
                        Case{503, 3, 0.4f}}) {  // 503..505: two in cell 100, one in 101
    std::vector<float> line(1000, 0.0f);
    for (int64_t v = c.at; v < c.at + c.width; ++v) line[v] = 1.0f;
    std::vector<float> area(200), nearest(200);
    FitLine(line.data(), 1000, 1, area.data(), 200, 1, CanvasFit::Area);
    FitLine(line.data(), 1000, 1, nearest.data(), 200, 1, CanvasFit::Nearest);
    EXPECT_FLOAT_EQ(area[100], c.area) << c.at << "+" << c.width;
    float total = 0;
    for (float a : area) total += a;
    EXPECT_FLOAT_EQ(total * 5, static_cast<float>(c.width)) << "nothing lost nor made";
    // Nearest takes value 500 alone: lines off it vanish, a line on it comes
    // out at full level.
    EXPECT_EQ(nearest[100], c.at <= 500 && 500 < c.at + c.width ? 1.0f : 0.0f);
  }
  // Fractional cover: 3 values to 2 cells, each cell 1.5 values.
  const float three[] = {1.0f, 0.5f, 0.0f};
  float two[2];
  FitLine(three, 3, 1, two, 2, 1, CanvasFit::Area);
  EXPECT_FLOAT_EQ(two[0], (1.0f + 0.25f) / 1.5f);
  EXPECT_FLOAT_EQ(two[1], 0.25f / 1.5f);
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
