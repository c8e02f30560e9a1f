// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/synthesis.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include "core/synthesis_detail.h"

namespace tessaro {

namespace {
constexpr long double Pi = 3.141592653589793238462643383279502884L;
}  // namespace

namespace detail {

void CheckSynthesisState(const SynthesisPlan& s) {
  // Checked first: with no picture the size message below would mean nothing.
  if (s.PicWidth < 1 || s.PicHeight < 1)
    throw std::invalid_argument("There is no picture to convert");
  // The raster needs one row more than the picture, and CarrierStep needs an entry at index
  // Carriers.
  if (s.PicHeight + 1 > s.Raster.gridRows() || s.PicWidth > s.Carriers ||
      ColumnsSummed(s) > s.Raster.gridColumns() || s.CarrierOffset < 0 ||
      s.CarrierOffset + ColumnsSummed(s) - 1 > s.Carriers ||
      static_cast<size_t>(s.Carriers) >= s.CarrierStep.size())
    throw std::invalid_argument("The picture does not fit the carriers (" +
                                std::to_string(s.PicWidth) + " columns, " +
                                std::to_string(s.Carriers) + " carriers)");
  // The clock must stay an exact integer in a float: 2^24 - 1000000 samples.
  if (s.SamplesPerRow < 0 || static_cast<int64_t>(s.SamplesPerRow) * s.PicHeight >
                                 (int64_t{1} << 24) - static_cast<int64_t>(detail::FirstClock))
    throw std::invalid_argument("Samples per row out of range: " + std::to_string(s.SamplesPerRow));
}

float RaiseMaxRowSum(SynthesisPlan& s) {
  // The negated test also replaces a NaN, which fails every comparison.
  if (!(s.MaxRowSum >= LowestMaxRowSum)) s.MaxRowSum = LowestMaxRowSum;
  return SampleScale(s.MaxRowSum);
}

}  // namespace detail

float SampleScale(float maxRowSum) {
  // With maxRowSum at its floor of 15000 the scale is 8.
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

int16_t LimitedSample(double scale, float sum, int32_t limit) {
  const double v = scale * static_cast<double>(sum);
  if (v >= limit) return static_cast<int16_t>(limit);
  if (v <= -limit) return static_cast<int16_t>(-limit);
  // nearbyint rounds in the current mode, ties to even in the default one.
  return static_cast<int16_t>(std::nearbyint(v));
}

double HeadroomScale(float scale, float largest, int32_t limit) {
  // The negated test keeps `scale` for a NaN product. Scale 8, largest 5000, limit 32000: 40000 >
  // 32000, so 6.4.
  if (!(static_cast<double>(scale) * largest > limit)) return scale;
  return limit / static_cast<double>(largest);
}

SoundGrid GridOf(const ConversionParameters& p, const SharedState& s) {
  return {.Carriers = s.Carriers,
          .Rows = s.PicHeight,
          .Duration = p.Duration,
          .LowFreq = s.LowFreq,
          .BandwidthHz = p.Bandwidth10Hz * 10};
}

void PrepareSynthesis(const SoundGrid& grid, SynthesisPlan& s, UniformSource& rng) {
  if (s.PicWidth < 1 || s.PicHeight < 1)
    throw std::invalid_argument("There is no picture to convert");
  if (grid.Rows != s.PicHeight || s.PicHeight + 1 > s.Raster.gridRows() ||
      grid.Carriers > s.Raster.gridColumns() - 1 || s.PicWidth > grid.Carriers)
    throw std::invalid_argument("The picture does not fit the carriers (" +
                                std::to_string(s.PicWidth) + " columns, " +
                                std::to_string(grid.Carriers) + " carriers)");
  if (s.Format.rate < 1 || grid.Duration < 1 ||
      int64_t{grid.Duration} * s.Format.rate >
          (int64_t{1} << 24) - static_cast<int64_t>(detail::FirstClock))
    throw std::invalid_argument("A sound of " + std::to_string(grid.Duration) + " s at " +
                                std::to_string(s.Format.rate) + " Hz is out of range");

  s.Carriers = grid.Carriers;
  // Integer division drops the rest: 10 s at 44100 Hz over 256 rows gives 1722 samples a row,
  // 440832 in all instead of 441000.
  s.SamplesPerRow = grid.Duration * s.Format.rate / s.PicHeight;
  // Centres the picture among the carriers; an odd difference leaves the extra carrier above it.
  s.CarrierOffset = (s.Carriers - s.PicWidth) / 2;

  // 101 entries along a raised cosine from 0 to 1; entry 50 is 0.5.
  for (int i = 0; i <= 100; ++i)
    s.FadeTable[i] = static_cast<float>(0.5L - 0.5L * std::cos(i * Pi / 100));

  if (s.CarrierStep.size() < static_cast<size_t>(s.Carriers) + 1)
    s.CarrierStep.resize(static_cast<size_t>(s.Carriers) + 1);
  // Carriers + 1 steps, index Carriers included. Each carrier sits at LowFreq + i * BandwidthHz /
  // Carriers plus u, a shift of under 1 Hz: 10000 Hz over 500 carriers puts i = 250 at LowFreq +
  // 5000 + u.
  for (int i = 0; i <= s.Carriers; ++i) {
    const long double u = rng.Next();
    const long double hertz =
        u + static_cast<long double>(i * grid.BandwidthHz) / s.Carriers + grid.LowFreq;
    // Phase step in radians per sample, 2 pi f / rate: 1000 Hz at 48000 Hz gives about 0.1309.
    s.CarrierStep[i] = static_cast<float>(hertz * (2 * Pi) / s.Format.rate);
  }
}

}  // namespace tessaro
