// SPDX-License-Identifier: GPL-3.0-or-later
// The profile preview's coordinates and pens.
#include "ui/preview.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QPolygon>
#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ui/widgets.h"

namespace tessaro {
namespace {

TEST(ProfileCoordinates, LevelsCarriersAndPens) {
  const std::pair<int32_t, int32_t> ys[] = {{0, 86}, {1, 86}, {2, 86}, {3, 85}, {255, 1}};
  for (const auto& [v, y] : ys) EXPECT_EQ(LevelToY(v), y) << v;

  EXPECT_EQ(CarrierToX(1, 80, 0), 2);  // 2.5
  EXPECT_EQ(CarrierToX(3, 80, 0), 8);  // 7.5
  const int32_t xs[] = {1, 3, 6, 9};
  for (int k = 0; k < 4; ++k) EXPECT_EQ(CarrierToX(k, 80, 1), xs[k]) << k;
  EXPECT_EQ(CarrierToX(126, 126, 1), 201);
  EXPECT_EQ(CarrierToX(200, 200, 0), 200);

  auto rgb = [](uint32_t c) {
    return std::vector<uint32_t>{c & 0xFF, c >> 8 & 0xFF, c >> 16 & 0xFF};
  };
  // Row r is drawn with the pen left after row r - 1; row 0 with the start pen.
  auto penOfRow = [](int r) { return r == 0 ? AdjustPenStart : AdjustPenAfterRow(r - 1); };
  EXPECT_EQ(rgb(penOfRow(0)), (std::vector<uint32_t>{240, 16, 240}));
  EXPECT_EQ(penOfRow(1), penOfRow(0));
  EXPECT_EQ(rgb(penOfRow(2)), (std::vector<uint32_t>{239, 17, 240}));
  EXPECT_EQ(rgb(penOfRow(232)), (std::vector<uint32_t>{9, 247, 240}));
  EXPECT_EQ(rgb(SynthesisPen), (std::vector<uint32_t>{0, 255, 255}));
}

// --- Drawing: the same pixels as the painter -----------------------------

struct Stroke {
  uint32_t pen;
  std::vector<ProfilePoint> points;
};

// The drawing the preview made with the painter, one polyline at a time.
QImage PainterDrawing(const std::vector<Stroke>& strokes) {
  QImage image(200, 87, QImage::Format_RGB32);
  image.fill(Qt::black);
  for (const Stroke& s : strokes) {
    QPolygon line(static_cast<int>(s.points.size()));
    for (size_t i = 0; i < s.points.size(); ++i)
      line.setPoint(static_cast<int>(i), s.points[i].x, s.points[i].y);
    QPainter p(&image);
    p.setPen(QPen(FromPacked(s.pen), 1, Qt::SolidLine));
    p.drawPolyline(line);
  }
  return image;
}

QImage PreviewDrawing(const std::vector<Stroke>& strokes) {
  ProfileBox box(nullptr);
  {
    PreviewPass pass(box, AdjustPenStart);
    box.Clear();
    for (const Stroke& s : strokes) {
      box.SetPen(s.pen);
      box.DrawProfile(s.points.data(), static_cast<int>(s.points.size()));
    }
  }
  return box.Surface().copy();
}

std::string Describe(const Stroke& s) {
  std::ostringstream out;
  for (const ProfilePoint& p : s.points) out << "(" << p.x << "," << p.y << ") ";
  return out.str();
}

// A level pass's profiles, as the window draws them: every row of the
// picture laid over the others, the pen moving on after each.
std::vector<Stroke> AdjustmentStrokes(int carriers, int width, int height, int left,
                                      uint32_t seed) {
  std::mt19937 gen(seed);
  std::vector<Stroke> strokes;
  uint32_t pen = AdjustPenStart;
  for (int r = 0; r < height; ++r) {
    Stroke s{pen, {}};
    for (int c = 0; c < width; ++c) {
      // Gradients, a disc, dark bars and noise: smooth runs and sharp jumps.
      int level = 20 + (c + r) * 215 / (width + height);
      if ((c - width / 2) * (c - width / 2) + (r - height / 3) * (r - height / 3) < width * 4)
        level = 250;
      if (c % 37 < 5) level = 0;
      if (r % 11 == 0) level = static_cast<int>(gen() % 256);
      s.points.push_back({CarrierToX(c, carriers, left), LevelToY(level)});
    }
    strokes.push_back(std::move(s));
    pen = AdjustPenAfterRow(r);
  }
  return strokes;
}

TEST(PreviewDrawing, LevelPassesAsThePainterDrewThem) {
  struct Case {
    int carriers, width, height, left;
  };
  for (const Case c : {Case{200, 200, 233, 1}, Case{126, 100, 233, 1}, Case{126, 126, 150, 1},
                       Case{80, 60, 47, 0}, Case{200, 17, 233, 1}, Case{57, 2, 5, 1}}) {
    const std::vector<Stroke> strokes =
        AdjustmentStrokes(c.carriers, c.width, c.height, c.left, c.carriers);
    EXPECT_EQ(PreviewDrawing(strokes), PainterDrawing(strokes))
        << c.carriers << " carriers, " << c.width << " x " << c.height << ", left " << c.left;
  }
}

// Polylines of every kind the preview can meet and some it cannot: short
// and long steps, repeated points, turns back, closed ones, points on and
// beyond the edges (those go to the painter itself).
TEST(PreviewDrawing, AnyPolylineAsThePainterDrawsIt) {
  std::mt19937 gen(2024);
  const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution(lo, hi)(gen); };
  int differing = 0;
  for (int i = 0; i < 4000 && differing < 5; ++i) {
    Stroke s{static_cast<uint32_t>(pick(0, 0xFFFFFF)), {}};
    const int n = pick(2, 30);
    const int reach = i % 10 == 0 ? 20 : 2;  // how far beyond the surface points may lie
    ProfilePoint p{pick(-reach, 199 + reach), pick(-reach, 86 + reach)};
    for (int k = 0; k < n; ++k) {
      s.points.push_back(p);
      const int step = pick(0, 3) == 0 ? 60 : 3;
      p.x = std::clamp(p.x + pick(-step, step), -reach, 199 + reach);
      p.y = std::clamp(p.y + pick(-step, step), -reach, 86 + reach);
    }
    if (i % 7 == 0) s.points.push_back(s.points.front());
    if (PreviewDrawing({s}) != PainterDrawing({s})) {
      ++differing;
      ADD_FAILURE() << "differs: " << Describe(s);
    }
  }
}

}  // namespace
}  // namespace tessaro
