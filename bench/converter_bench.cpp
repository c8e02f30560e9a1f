// SPDX-License-Identifier: GPL-3.0-or-later
// The converter's extras for the largest picture's sound (200 x 233 at
// 2800 Hz and 14 Hz spacing), 1 and 60 seconds: one transform, the
// spectrogram's rows and its PNG file, and the report's measurements. Wall
// time: the spectrogram's second thread does not show in this thread's CPU.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/test_picture.h"
#include "tools/cli/convert.h"
#include "tools/cli/options.h"
#include "tools/cli/output.h"
#include "waterfall/analysis.h"
#include "waterfall/fft.h"
#include "waterfall/spectrogram.h"

namespace tessaro::cli {
namespace {

using namespace waterfall;

// Converts the test picture once for each length and keeps the result in a static map. The
// conversion is never timed, and later benchmarks of the same length reuse it. References into a
// std::map stay valid as other lengths are added. Seed 1 makes every run's sound the same.
const Conversion& Sound(int seconds) {
  static std::map<int, Conversion> made;
  if (auto found = made.find(seconds); found != made.end()) return found->second;
  const Picture picture = TestPicture();
  Options options;
  options.frequencyMoves = {{Param::Bandwidth10Hz, 280}};
  options.deltaF = 14;
  options.duration = seconds;
  options.seed = 1;
  options.force = true;
  return made[seconds] = ConvertPicture(picture, MakeSettings(options), nullptr);
}

// The layout follows the conversion's frequency range, carrier count and picture height.
SpectrogramLayout LayoutOf(const Conversion& c) {
  return LayoutSpectrogram(c.lowFreq, c.highFreq, c.carriers, c.picHeight);
}

// Fills a frame with uniform noise in [-1, 1) from a fixed seed. A real frame of n values has n /
// 2 + 1 power bins, which is the size the output takes.
void BM_RealFftPower(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::vector<double> frame(n);
  std::mt19937 random(1);
  for (double& v : frame) v = std::uniform_real_distribution<double>(-1, 1)(random);
  std::vector<double> power(n / 2 + 1);
  RealFft fft(n);
  for (auto _ : state) {
    fft.Power(frame, 0, power);
    benchmark::DoNotOptimize(power.data());
  }
}

void BM_SpectrogramRows(benchmark::State& state) {
  const Conversion& c = Sound(static_cast<int>(state.range(0)));
  const SpectrogramLayout layout = LayoutOf(c);
  std::vector<uint8_t> row(layout.width);
  for (auto _ : state) {
    // The rows are built inside the loop, so their construction is timed along with the shading of
    // every line.
    const SpectrogramRows rows(c.samples, layout, {});
    for (int y = 0; y < layout.height; ++y) rows.Shade(y, row.data());
    benchmark::DoNotOptimize(row.data());
  }
  state.counters["lines"] = layout.height;
}

void BM_WriteSpectrogram(benchmark::State& state) {
  const Conversion& c = Sound(static_cast<int>(state.range(0)));
  // mkdtemp replaces the trailing XXXXXX in place, so the string's own buffer is passed; without a
  // directory the benchmark is skipped.
  std::string dir = (std::filesystem::temp_directory_path() / "tessaro-bench-XXXXXX").string();
  if (!mkdtemp(dir.data())) {
    state.SkipWithError("no temporary directory");
    return;
  }
  const std::string path = dir + "/s.png";
  for (auto _ : state) {
    const SpectrogramRows rows(c.samples, LayoutOf(c), {});
    WriteSpectrogramFile(path, rows);
  }
  // The size of the last file written, taken before the directory is removed.
  state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(path));
  std::filesystem::remove_all(dir);
}

void BM_MeasureSound(benchmark::State& state) {
  const Conversion& c = Sound(static_cast<int>(state.range(0)));
  // Only the measuring is timed; the sound comes from the cache.
  for (auto _ : state) benchmark::DoNotOptimize(MeasureSound(c.samples));
}

BENCHMARK(BM_RealFftPower)->Arg(SpectrogramFftSize)->Arg(ReportFftSize);
BENCHMARK(BM_SpectrogramRows)->Arg(1)->Arg(60)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteSpectrogram)->Arg(1)->Arg(60)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeasureSound)->Arg(1)->Arg(60)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tessaro::cli
