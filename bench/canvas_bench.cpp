// SPDX-License-Identifier: GPL-3.0-or-later
// The canvas's two jobs, made as the converter makes them (the file left
// out), on one thread and on two: a 1024 x 768 picture as 3 minutes at
// 44.1 kHz on a log axis from 20 Hz to 20 kHz, and 60 s at 48 kHz with 2000
// carriers.
// Every pixel is lit, as in a photo, so no carrier is skipped. Reported:
// carrier-samples per second and the process's peak memory during the job;
// and what the converter's progress bar costs. The direct sum alone (the way
// every frame was made before the transform) runs beside each job on the
// same two threads, for comparison.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <ostream>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "core/canvas.h"
#include "core/canvas_fast.h"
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

// The peak resident memory starts again from what the process holds now
// (Linux: clear_refs 5), so each job reports its own.
void ResetPeak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

double PeakMiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024;
  return 0;
}

// The frames shared in rounds of 2^16 frames a thread, as SynthesizeCanvas
// once shared them, every frame by the direct sum.
void DirectOnTwoThreads(const Canvas& canvas, double& sum) {
  constexpr int64_t Block = 1 << 16;
  std::vector<float> buffer(2 * Block * canvas.channels());
  for (int64_t from = 0; from < canvas.frames;) {
    const int64_t to = std::min(canvas.frames, from + 2 * Block);
    const int64_t half = (to - from + 1) / 2;
    auto make = [&](int64_t a, int64_t b) {
      CanvasFramesBy(CanvasPath::Direct, canvas, a, b,
                     std::span(buffer).subspan((a - from) * canvas.channels()));
    };
    std::thread other(make, from + half, to);
    make(from, from + half);
    other.join();
    sum += buffer[buffer.size() / 2];
    from = to;
  }
}

enum class How { Converter, WithBar, Direct };

void Run(benchmark::State& state, const Canvas& canvas, How how = How::Converter, int threads = 2) {
  double sum = 0;
  Bar bar;
  ResetPeak();
  for (auto _ : state) {
    bar.bar.Start("picture.png", canvas.frames);
    if (how == How::Direct)
      DirectOnTwoThreads(canvas, sum);
    else
      SynthesizeCanvas(
          canvas, [&](std::span<const float> b) { sum += b[b.size() / 2]; }, threads,
          how == How::WithBar ? bar.progress : CanvasProgress{});
    benchmark::DoNotOptimize(sum);
  }
  const double work = static_cast<double>(canvas.frames) * canvas.carriers();
  state.counters["carrier_samples_per_s"] =
      benchmark::Counter(work, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["peak_rss_MiB"] = PeakMiB();
}

const Canvas& Picture3MinLog() {
  static const Canvas canvas = Job(44100, 180, 768, 1024, CanvasScale::Log, 20, 20000);
  return canvas;
}
const Canvas& Carriers2000For60s() {
  static const Canvas canvas = Job(48000, 60, 2000, 600, CanvasScale::Linear, 100, 20000);
  return canvas;
}

// The argument is the number of threads.
void BM_CanvasPicture3MinLog(benchmark::State& state) {
  Run(state, Picture3MinLog(), How::Converter, static_cast<int>(state.range(0)));
}
BENCHMARK(BM_CanvasPicture3MinLog)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

void BM_CanvasPicture3MinLogDirect(benchmark::State& state) {
  Run(state, Picture3MinLog(), How::Direct);
}
BENCHMARK(BM_CanvasPicture3MinLogDirect)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// The same with the progress bar told of every block.
void BM_CanvasPicture3MinLogWithBar(benchmark::State& state) {
  Run(state, Picture3MinLog(), How::WithBar);
}
BENCHMARK(BM_CanvasPicture3MinLogWithBar)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// One telling of the bar, as each block of the synthesis makes it (a block
// is about 16384 frames, or a slice where slices are longer).
void BM_CanvasProgressPerBlock(benchmark::State& state) {
  Bar bar;
  bar.bar.Start("picture.png", int64_t{1} << 40);
  int64_t made = 0;
  for (auto _ : state) bar.progress(++made, int64_t{1} << 40);
}
BENCHMARK(BM_CanvasProgressPerBlock);

void BM_Canvas2000Carriers60s(benchmark::State& state) {
  Run(state, Carriers2000For60s(), How::Converter, static_cast<int>(state.range(0)));
}
BENCHMARK(BM_Canvas2000Carriers60s)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

void BM_Canvas2000Carriers60sDirect(benchmark::State& state) {
  Run(state, Carriers2000For60s(), How::Direct);
}
BENCHMARK(BM_Canvas2000Carriers60sDirect)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
}  // namespace tessaro
