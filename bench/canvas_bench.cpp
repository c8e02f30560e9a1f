// SPDX-License-Identifier: GPL-3.0-or-later
// The canvas's two jobs, made on two threads as the converter makes them
// (the file left out): a 1024 x 768 picture as 3 minutes at 44.1 kHz on a
// log axis from 20 Hz to 20 kHz, and 60 s at 48 kHz with 2000 carriers.
// Every pixel is lit, as in a photo, so no carrier is skipped. Reported:
// carrier-samples per second and the process's peak memory.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdint>
#include <span>

#include "core/canvas.h"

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

void Run(benchmark::State& state, const Canvas& canvas) {
  double sum = 0;
  for (auto _ : state) {
    SynthesizeCanvas(
        canvas, [&](std::span<const float> b) { sum += b[b.size() / 2]; }, 2);
    benchmark::DoNotOptimize(sum);
  }
  const double work = static_cast<double>(canvas.frames) * canvas.carriers();
  state.counters["carrier_samples_per_s"] =
      benchmark::Counter(work, benchmark::Counter::kIsIterationInvariantRate);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024;
}

void BM_CanvasPicture3MinLog(benchmark::State& state) {
  static const Canvas canvas = Job(44100, 180, 768, 1024, CanvasScale::Log, 20, 20000);
  Run(state, canvas);
}
BENCHMARK(BM_CanvasPicture3MinLog)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

void BM_Canvas2000Carriers60s(benchmark::State& state) {
  static const Canvas canvas = Job(48000, 60, 2000, 600, CanvasScale::Linear, 100, 20000);
  Run(state, canvas);
}
BENCHMARK(BM_Canvas2000Carriers60s)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
}  // namespace tessaro
