#include "core/synthesis.h"

#include <array>
#include <cmath>
#include <stdexcept>
#include <string>

#include "core/synthesis_detail.h"

namespace tessaro {

namespace {
constexpr long double Pi = 3.141592653589793238462643383279502884L;
}  // namespace

namespace detail {

void CheckSynthesisState(const SharedState& s) {
  if (s.PicWidth < 1 || s.PicHeight < 1)
    throw std::invalid_argument("There is no picture to convert");
  if (s.PicHeight > MaxRows || s.Carriers > MaxCarriers || s.PicWidth > s.Carriers ||
      s.CarrierOffset < 0 || s.CarrierOffset + ColumnsSummed(s) - 1 > s.Carriers)
    throw std::invalid_argument("The picture does not fit the carriers (" +
                                std::to_string(s.PicWidth) + " columns, " +
                                std::to_string(s.Carriers) + " carriers)");
  // The clock must stay an exact integer in a float: 2^24 - 1000000 samples.
  if (s.SamplesPerRow < 0 ||
      static_cast<int64_t>(s.SamplesPerRow) * s.PicHeight > (int64_t{1} << 24) - 1000000)
    throw std::invalid_argument("Samples per row out of range: " + std::to_string(s.SamplesPerRow));
}

float RaiseMaxRowSum(SharedState& s) {
  if (!(s.MaxRowSum >= LowestMaxRowSum)) s.MaxRowSum = LowestMaxRowSum;
  return SampleScale(s.MaxRowSum);
}

}  // namespace detail

float SampleScale(float maxRowSum) {
  return static_cast<float>(120000.0L / static_cast<long double>(maxRowSum));
}

int16_t ScaledSample(float scale, float sum) {
  // Two floats multiply exactly in a double, so this is the extended product.
  const double v = static_cast<double>(scale) * static_cast<double>(sum);
  if (v >= 32700.0) return 32700;
  if (v <= -32700.0) return -32700;
  // Adding and removing 1.5 * 2^52 rounds to an integer, ties to even.
  constexpr double Round = 6755399441055744.0;
  return static_cast<int16_t>((v + Round) - Round);
}

void PrepareSynthesis(const ConversionParameters& p, SharedState& s, UniformSource& rng) {
  if (s.PicWidth < 1 || s.PicHeight < 1)
    throw std::invalid_argument("There is no picture to convert");
  if (s.PicHeight > MaxRows || s.Carriers > MaxCarriers || s.PicWidth > s.Carriers)
    throw std::invalid_argument("The picture does not fit the carriers (" +
                                std::to_string(s.PicWidth) + " columns, " +
                                std::to_string(s.Carriers) + " carriers)");

  s.SamplesPerRow = p.Duration * SampleRate / s.PicHeight;
  s.CarrierOffset = (s.Carriers - s.PicWidth) / 2;

  for (int i = 0; i <= 100; ++i)
    s.FadeTable[i] = static_cast<float>(0.5L - 0.5L * std::cos(i * Pi / 100));

  for (int i = 0; i <= s.Carriers; ++i) {
    const long double u = rng.Next();
    const long double hertz =
        u + static_cast<long double>(i * 10 * p.Bandwidth10Hz) / s.Carriers + s.LowFreq;
    s.CarrierStep[i] = static_cast<float>(hertz * (2 * Pi) / SampleRate);
  }
}

namespace {

// Hands samples to the sink in blocks, never across the end of a row.
class BlockWriter {
 public:
  explicit BlockWriter(SampleSink& sink) : sink_(sink) {}
  void Put(int16_t v) {
    block_[size_++] = v;
    if (size_ == block_.size()) Flush();
  }
  void Flush() {
    if (size_ > 0) sink_.Write(std::span<const int16_t>(block_.data(), size_));
    size_ = 0;
  }

 private:
  SampleSink& sink_;
  std::array<int16_t, 4096> block_;
  size_t size_ = 0;
};

}  // namespace

void SynthesizeWaterfallLiteral(SharedState& s, SampleSink& sink, RowObserver* rows,
                                SampleWindow window) {
  detail::CheckSynthesisState(s);
  const float scale = detail::RaiseMaxRowSum(s);
  const int spr = s.SamplesPerRow;
  const int columns = detail::ColumnsSummed(s);
  BlockWriter out(sink);

  float t = detail::FirstClock;
  int64_t n = 0;  // index of the sample in playing order
  for (int q = s.PicHeight - 1; q >= 0; --q) {
    const bool shown = detail::RowInWindow(s, q, window);
    if (shown && rows) rows->RowStarted(q);
    for (int k = 0; k < spr; ++k, ++n, t += 1) {
      if (n < window.Begin || n >= window.End) continue;
      const float w = s.FadeTable[static_cast<int64_t>(k) * 100 / spr];
      float sum = 0;
      for (int g = 0; g < columns; ++g) {
        const long double cur = s.Raster.at(g, q + 1);
        const long double next = s.Raster.at(g, q);
        const long double phase = static_cast<long double>(t) *
                                  static_cast<long double>(s.CarrierStep[s.CarrierOffset + g]);
        const long double term = std::sin(phase) * ((next - cur) * w + cur);
        sum = static_cast<float>(sum + term);
      }
      long double v = std::nearbyint(static_cast<long double>(scale) * sum);
      if (v > 32700)
        v = 32700;
      else if (v < -32700)
        v = -32700;
      out.Put(static_cast<int16_t>(v));
    }
    out.Flush();
    if (shown && rows) rows->RowFinished(q);
  }
}

}  // namespace tessaro
