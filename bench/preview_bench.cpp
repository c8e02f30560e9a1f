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

#include "picture/fit.h"
#include "picture/greyfile.h"
#include "picture/levels.h"
#include "ui/preview.h"
#include "ui/widgets.h"

namespace tessaro {
namespace {

// A picture-like grey picture: a diagonal gradient with a bright disc, a dark
// bar and a ripple; `noise` instead gives random levels, whose profiles jump
// across the whole surface from carrier to carrier.
Picture TestPicture(bool noise) {
  Picture p = Picture::Make(200, 233, PixelFormat::Bgr24, SourceDepth::Bits24);
  uint32_t random = 12345;
  for (int r = 0; r < 233; ++r)
    for (int c = 0; c < 200; ++c) {
      int level = 40 + (c + r) * 170 / 433;
      if ((c - 120) * (c - 120) + (r - 90) * (r - 90) < 45 * 45) level = 235;
      if (c > 30 && c < 70 && r > 150 && r < 200) level = 12;
      level += static_cast<int>(6 * std::sin(c * 0.7 + r * 0.3));
      if (noise) {
        random = random * 1664525u + 1013904223u;
        level = static_cast<int>(random >> 24);
      }
      uint8_t* px = p.row(r) + c * 3;
      px[0] = px[1] = px[2] = static_cast<uint8_t>(std::clamp(level, 0, 255));
    }
  return p;
}

void RunPreviewPass(benchmark::State& state, bool noise) {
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
  s.TempBitmapPath = dir + "/" + TempBitmapName;
  WriteGreyBitmap(s.TempBitmapPath, *FitAndGrey(TestPicture(noise), p, s));
  ProfileBox box(nullptr);
  Picture adjusted;
  for (auto _ : state) {
    PreviewPass pass(box, AdjustPenStart);
    box.Clear();
    std::array<int32_t, MaxCarriers> xs;
    for (int c = 0; c < MaxCarriers; ++c) xs[c] = CarrierToX(c, s.Carriers, 1);
    const auto drawRow = [&](int row, const uint8_t* levels, int width) {
      const int n = std::min(width, MaxCarriers);
      for (int c = 0; c < n; ++c) s.ProfilePoints[c] = {xs[c], LevelToY(levels[c])};
      box.DrawProfile(s.ProfilePoints.data(), n);
      box.SetPen(AdjustPenAfterRow(row));
    };
    benchmark::DoNotOptimize(LevelPassFromFile(s.TempBitmapPath, p, s, adjusted, drawRow));
  }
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
