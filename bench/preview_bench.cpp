// SPDX-License-Identifier: GPL-3.0-or-later
// One slider step of the largest picture, 200 x 233: the level pass from the
// grey file and every row's profile drawn into the preview's 200 x 87
// surface, as the window does it (offscreen platform).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/test_picture.h"
#include "picture/fit.h"
#include "picture/greyfile.h"
#include "picture/levels.h"
#include "ui/preview.h"
#include "ui/widgets.h"

namespace tessaro {
namespace {

void RunPreviewPass(benchmark::State& state, bool noise) {
  // The offscreen platform is set only when none is chosen, so the benchmark runs without a
  // display. The application is static: it is made once and kept for both benchmarks that call
  // here.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "tessaro-bench";
  static char* argv[] = {name, nullptr};
  static QApplication app(argc, argv);

  std::string dir = (std::filesystem::temp_directory_path() / "tessaro-bench-XXXXXX").string();
  if (!mkdtemp(dir.data())) {
    state.SkipWithError("no temporary directory");
    return;
  }
  ConversionParameters p;
  p.Bandwidth10Hz = 280;
  p.DeltaF = 14;
  SharedState s;
  const std::string greyPath = dir + "/" + TempBitmapName;
  // The grey file is made once; each timed step reads it again, as the window's slider step does.
  WriteGreyBitmap(greyPath, *FitAndGrey(TestPicture(noise), p, s));
  ProfileBox box(nullptr);
  Picture adjusted;
  std::array<ProfilePoint, GridColumns> points;
  for (auto _ : state) {
    // A fresh pass and a cleared box on each iteration, so every step draws onto an empty surface.
    PreviewPass pass(box, AdjustPenStart);
    box.Clear();
    std::array<int32_t, MaxCarriers> xs;
    // Every carrier's x is worked out once a step, not once a row.
    for (int c = 0; c < MaxCarriers; ++c) xs[c] = CarrierToX(c, s.Carriers, 1);
    const auto drawRow = [&](int row, const uint8_t* levels, int width) {
      // Rows wider than MaxCarriers are cut to that width, the length of xs.
      const int n = std::min(width, MaxCarriers);
      for (int c = 0; c < n; ++c) points[c] = {xs[c], LevelToY(levels[c])};
      box.DrawProfile(points.data(), n);
      // After each row the pen becomes the one AdjustPenAfterRow gives for that row.
      box.SetPen(AdjustPenAfterRow(row));
    };
    benchmark::DoNotOptimize(LevelPassFromFile(greyPath, p, s, adjusted, drawRow));
  }
  // Reading the surface after the loop keeps the drawing from being optimized away.
  benchmark::DoNotOptimize(box.Surface().constBits());
  std::filesystem::remove_all(dir);
}

void BM_PreviewPass(benchmark::State& state) {
  RunPreviewPass(state, false);
}
void BM_PreviewPassNoise(benchmark::State& state) {
  RunPreviewPass(state, true);
}
BENCHMARK(BM_PreviewPass)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PreviewPassNoise)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tessaro
