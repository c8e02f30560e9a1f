// SPDX-License-Identifier: GPL-3.0-or-later
// Picture preparation: a level pass over the largest grey picture, file read
// included, and a fit of a camera-sized picture.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "picture/fit.h"
#include "picture/greyfile.h"
#include "picture/levels.h"

namespace tessaro {
namespace {

// Fills every byte of a 24-bit picture from a linear congruential generator seeded with 12345,
// keeping the top byte of each 32-bit state, so every run times the same picture.
Picture Noise(int32_t w, int32_t h) {
  Picture p = Picture::Make(w, h, PixelFormat::Bgr24, SourceDepth::Bits24);
  uint32_t x = 12345;
  for (uint8_t& b : p.pixels) {
    x = x * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(x >> 24);
  }
  return p;
}

void BM_LevelPass(benchmark::State& state) {
  std::string dir = (std::filesystem::temp_directory_path() / "tessaro-bench-XXXXXX").string();
  if (!mkdtemp(dir.data())) {
    state.SkipWithError("no temporary directory");
    return;
  }
  ConversionParameters p;
  SharedState s;
  const std::string greyPath = dir + "/" + TempBitmapName;
  p.Bandwidth10Hz = 280;
  p.DeltaF = 14;
  // The grey file is written once before timing; each iteration reads it back, since the level
  // pass includes the file read.
  WriteGreyBitmap(greyPath, *FitAndGrey(Noise(200, 233), p, s));
  Picture adjusted;
  int rows = 0;
  // The row callback only counts, so its cost stays out of the figure.
  const LevelRowFn onRow = [&](int, const uint8_t*, int) { ++rows; };
  for (auto _ : state) {
    benchmark::DoNotOptimize(LevelPassFromFile(greyPath, p, s, adjusted, onRow));
    benchmark::DoNotOptimize(adjusted.pixels.data());
  }
  // Items are the 200 x 233 pixels of one pass.
  state.SetItemsProcessed(state.iterations() * 200 * 233);
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_LevelPass)->Unit(benchmark::kMicrosecond);

void BM_Fit(benchmark::State& state) {
  // A camera-sized 4000 x 3000 picture, fitted with default parameters on each iteration.
  const Picture source = Noise(4000, 3000);
  const ConversionParameters p;  // 126 carriers
  SharedState s;
  for (auto _ : state) {
    auto grey = FitAndGrey(source, p, s);
    benchmark::DoNotOptimize(grey);
  }
}
BENCHMARK(BM_Fit)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tessaro
