// SPDX-License-Identifier: GPL-3.0-or-later
// The two resamplers the mix could use, on the mix's job: a canvas made at
// 44100 Hz into a 48000 Hz track, 10 s of stereo. Speed, and the error
// against the exact sine (a 997 Hz tone and a 15 kHz one) away from the
// ends, as a level below full scale.
#include <benchmark/benchmark.h>
#include <samplerate.h>
#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

constexpr int From = 44100, To = 48000, Seconds = 10;

std::vector<float> Tone(double hertz, int rate, int frames) {
  std::vector<float> x(static_cast<size_t>(frames) * 2);
  for (int n = 0; n < frames; ++n)
    x[n * 2] = x[n * 2 + 1] =
        static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * hertz * n / rate));
  return x;
}

// The worst error in dB below full scale, the first and last 0.1 s left
// out.
double ErrorDb(const std::vector<float>& y, double hertz) {
  double worst = 0;
  const size_t frames = y.size() / 2;
  for (size_t n = To / 10; n + To / 10 < frames; ++n)
    worst = std::max(worst, std::fabs(y[n * 2] - 0.5 * std::sin(2 * std::numbers::pi * hertz *
                                                                static_cast<double>(n) / To)));
  return 20 * std::log10(worst);
}

std::vector<float> Soxr(const std::vector<float>& x) {
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t q = soxr_quality_spec(SOXR_HQ, 0);
  std::vector<float> y(static_cast<size_t>(x.size() * 1.1) + 4096);
  size_t done = 0;
  soxr_oneshot(From, To, 2, x.data(), x.size() / 2, nullptr, y.data(), y.size() / 2, &done, &io, &q,
               nullptr);
  y.resize(done * 2);
  return y;
}

std::vector<float> Src(const std::vector<float>& x, int converter) {
  std::vector<float> y(static_cast<size_t>(x.size() * 1.1) + 4096);
  SRC_DATA d{};
  d.data_in = x.data();
  d.input_frames = static_cast<long>(x.size() / 2);
  d.data_out = y.data();
  d.output_frames = static_cast<long>(y.size() / 2);
  d.src_ratio = static_cast<double>(To) / From;
  src_simple(&d, converter, 2);
  y.resize(static_cast<size_t>(d.output_frames_gen) * 2);
  return y;
}

template <class F>
void Measure(benchmark::State& state, F resample) {
  const std::vector<float> low = Tone(997, From, From * Seconds);
  const std::vector<float> high = Tone(15000, From, From * Seconds);
  std::vector<float> y;
  for (auto _ : state) {
    y = resample(low);
    benchmark::DoNotOptimize(y.data());
  }
  state.counters["frames_per_s"] = benchmark::Counter(
      static_cast<double>(From) * Seconds, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["error_997Hz_dB"] = ErrorDb(y, 997);
  state.counters["error_15kHz_dB"] = ErrorDb(resample(high), 15000);
}

void BM_ResampleSoxrHq(benchmark::State& state) {
  Measure(state, Soxr);
}
BENCHMARK(BM_ResampleSoxrHq)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ResampleSrcBest(benchmark::State& state) {
  Measure(state, [](const std::vector<float>& x) { return Src(x, SRC_SINC_BEST_QUALITY); });
}
BENCHMARK(BM_ResampleSrcBest)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ResampleSrcMedium(benchmark::State& state) {
  Measure(state, [](const std::vector<float>& x) { return Src(x, SRC_SINC_MEDIUM_QUALITY); });
}
BENCHMARK(BM_ResampleSrcMedium)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
