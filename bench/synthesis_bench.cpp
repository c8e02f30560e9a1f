// SPDX-License-Identifier: GPL-3.0-or-later
// The synthesis of the largest picture: 200 carriers, 233 rows, 60 seconds
// (and 1 second, where the cost of each row shows). The literal arithmetic
// against the fast path, on every core as the program runs it and on one.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>

#include "core/synthesis.h"
#include "core/synthesis_detail.h"
#include "core/synthesis_literal.h"

namespace tessaro {
namespace {

class DiscardSink : public SampleSink {
 public:
  void Write(std::span<const int16_t> samples) override {
    for (int16_t v : samples) total_ += v;
    benchmark::DoNotOptimize(total_);
  }

 private:
  int64_t total_ = 0;
};

// A picture-like raster: a diagonal gradient with a bright disc and a dark
// bar, so neighbouring rows differ and every level glides.
void LargestCase(ConversionParameters& p, SharedState& s, int duration) {
  p.Center10Hz = 150;
  p.Bandwidth10Hz = 280;
  p.DeltaF = 14;
  p.Duration = duration;
  s.LowFreq = (p.Center10Hz - p.Bandwidth10Hz / 2) * 10;
  s.Carriers = CarriersFor(p);
  s.PicWidth = 200;
  s.PicHeight = 233;
  float maxRowSum = 0;
  for (int r = 0; r < s.PicHeight; ++r) {
    float rowSum = 0;
    for (int c = 0; c < s.PicWidth; ++c) {
      int level = 40 + (c + r) * 170 / (s.PicWidth + s.PicHeight);
      const int dx = c - 120, dy = r - 90;
      if (dx * dx + dy * dy < 45 * 45) level = 235;
      if (c > 30 && c < 70 && r > 150 && r < 200) level = 12;
      level += static_cast<int>(6 * std::sin(c * 0.7 + r * 0.3));
      s.Raster.at(c + 1, r + 1) = static_cast<uint8_t>(std::clamp(level, 0, 255));
      rowSum += s.Raster.at(c + 1, r + 1);
    }
    maxRowSum = std::max(maxRowSum, rowSum);
  }
  s.MaxRowSum = maxRowSum;
  UniformSource rng(20240611);
  PrepareSynthesis(p, s, rng);
}

template <class Synthesize>
void RunSynthesis(benchmark::State& state, Synthesize synthesize) {
  ConversionParameters p;
  SharedState s;
  LargestCase(p, s, static_cast<int>(state.range(0)));
  DiscardSink sink;
  for (auto _ : state) synthesize(s, sink);
  state.SetItemsProcessed(state.iterations() * int64_t{s.SamplesPerRow} * s.PicHeight);
}

void BM_SynthesisLiteral(benchmark::State& state) {
  RunSynthesis(state,
               [](SharedState& s, SampleSink& sink) { SynthesizeWaterfallLiteral(s, sink); });
}
void BM_SynthesisFast(benchmark::State& state) {
  RunSynthesis(state, [](SharedState& s, SampleSink& sink) { SynthesizeWaterfall(s, sink); });
  state.counters["threads"] = detail::SynthesisThreads();
}
void BM_SynthesisFast1T(benchmark::State& state) {
  RunSynthesis(state, [](SharedState& s, SampleSink& sink) {
    detail::SynthesizeFast(s, sink, nullptr, {}, detail::KernelPath::Best, 1);
  });
}

// Wall time: the threads' work does not show in this thread's CPU time.
BENCHMARK(BM_SynthesisLiteral)->Arg(60)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SynthesisFast)->Arg(60)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SynthesisFast1T)->Arg(60)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tessaro
