// The synthesis on the largest sound: 200 carriers, 233 rows, 60 seconds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>

#include "core/synthesis.h"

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
void LargestCase(ConversionParameters& p, SharedState& s) {
  p.Center10Hz = 150;
  p.Bandwidth10Hz = 280;
  p.DeltaF = 14;
  p.Duration = 60;
  s.LowFreq = (p.Center10Hz - p.Bandwidth10Hz / 2) * 10;
  s.Carriers = p.Bandwidth10Hz * 10 / p.DeltaF;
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

template <void (*Synthesize)(SharedState&, SampleSink&, RowObserver*, SampleWindow)>
void RunSynthesis(benchmark::State& state) {
  ConversionParameters p;
  SharedState s;
  LargestCase(p, s);
  DiscardSink sink;
  for (auto _ : state) Synthesize(s, sink, nullptr, {});
  state.SetItemsProcessed(state.iterations() * int64_t{s.SamplesPerRow} * s.PicHeight);
}

void BM_SynthesisLiteral(benchmark::State& state) {
  RunSynthesis<SynthesizeWaterfallLiteral>(state);
}
void BM_SynthesisFast(benchmark::State& state) {
  RunSynthesis<SynthesizeWaterfall>(state);
}

BENCHMARK(BM_SynthesisLiteral)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SynthesisFast)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tessaro
