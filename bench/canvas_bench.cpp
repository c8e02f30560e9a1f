// SPDX-License-Identifier: GPL-3.0-or-later
// The canvas's two jobs, made on two threads as the converter makes them
// (the file left out): a 1024 x 768 picture as 3 minutes at 44.1 kHz on a
// log axis from 20 Hz to 20 kHz, and 60 s at 48 kHz with 2000 carriers.
// Every pixel is lit, as in a photo, so no carrier is skipped. Reported:
// carrier-samples per second and the process's peak memory; and what the
// converter's progress bar costs.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdint>
#include <ostream>
#include <span>

#include "core/canvas.h"
#include "tools/cli/progress.h"

namespace tessaro {
namespace {

Canvas Job(int32_t rate, double seconds, int32_t carriers, int32_t slices, CanvasScale scale,
           double low, double high) {
  Canvas canvas;
  canvas.rate = rate;
  canvas.frames = std::llround(seconds * rate);
  canvas.slices = slices;
  std::vector<float> plane(static_cast<size_t>(carriers) * slices);
  for (int32_t s = 0; s < slices; ++s)
    for (int32_t c = 0; c < carriers; ++c) {
      // A gradient with a bright disc: every cell lit, neighbours differ.
      const double dx = s - slices / 2.0, dy = c - carriers / 2.0;
      const bool disc = dx * dx + dy * dy < carriers * carriers / 9.0;
      plane[static_cast<size_t>(s) * carriers + c] =
          disc ? 1.0f : static_cast<float>(0.1 + 0.5 * (s + c) / (slices + carriers));
    }
  canvas.levels.push_back(std::move(plane));
  PlanCanvas(canvas, carriers, scale, low, high);
  return canvas;
}

// The converter's progress bar as on a terminal, its drawing thrown away.
struct Bar {
  std::ostream null{nullptr};
  cli::ProgressBar bar{null, cli::Terminal{true, 80, true}};
  CanvasProgress progress = [this](int64_t made, int64_t) { bar.Advance(made); };
};

void Run(benchmark::State& state, const Canvas& canvas, bool withBar = false) {
  double sum = 0;
  Bar bar;
  for (auto _ : state) {
    bar.bar.Start("picture.png", canvas.frames);
    SynthesizeCanvas(
        canvas, [&](std::span<const float> b) { sum += b[b.size() / 2]; }, 2,
        withBar ? bar.progress : CanvasProgress{});
    benchmark::DoNotOptimize(sum);
  }
  const double work = static_cast<double>(canvas.frames) * canvas.carriers();
  state.counters["carrier_samples_per_s"] =
      benchmark::Counter(work, benchmark::Counter::kIsIterationInvariantRate);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024;
}

const Canvas& Picture3MinLog() {
  static const Canvas canvas = Job(44100, 180, 768, 1024, CanvasScale::Log, 20, 20000);
  return canvas;
}

void BM_CanvasPicture3MinLog(benchmark::State& state) {
  Run(state, Picture3MinLog());
}
BENCHMARK(BM_CanvasPicture3MinLog)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// The same with the progress bar told of every block.
void BM_CanvasPicture3MinLogWithBar(benchmark::State& state) {
  Run(state, Picture3MinLog(), true);
}
BENCHMARK(BM_CanvasPicture3MinLogWithBar)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// One telling of the bar, as each block of the synthesis makes it (a block
// is 65536 frames a thread).
void BM_CanvasProgressPerBlock(benchmark::State& state) {
  Bar bar;
  bar.bar.Start("picture.png", int64_t{1} << 40);
  int64_t made = 0;
  for (auto _ : state) bar.progress(++made, int64_t{1} << 40);
}
BENCHMARK(BM_CanvasProgressPerBlock);

void BM_Canvas2000Carriers60s(benchmark::State& state) {
  static const Canvas canvas = Job(48000, 60, 2000, 600, CanvasScale::Linear, 100, 20000);
  Run(state, canvas);
}
BENCHMARK(BM_Canvas2000Carriers60s)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
}  // namespace tessaro
