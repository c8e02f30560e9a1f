// SPDX-License-Identifier: GPL-3.0-or-later
#include "waterfall/analysis.h"

#include <algorithm>
#include <cmath>

#include "core/format.h"
#include "waterfall/fft.h"

namespace tessaro::waterfall {
std::vector<double> AveragePowerSpectrum(std::span<const int16_t> samples, int n) {
  const std::vector<double> window = HannWindow(n);
  std::vector<double> power(n / 2 + 1, 0.0);
  std::vector<double> frame(n);
  std::vector<double> framePower(n / 2 + 1);
  RealFft fft(n);
  const size_t hop = n / 2;
  size_t frames = 0;
  // The frames == 0 test makes the loop take at least one frame. 1000 samples with n = 4096 give
  // one zero-padded frame, and 8192 samples give frames starting at 0, 2048 and 4096.
  for (size_t start = 0; frames == 0 || start + n <= samples.size(); start += hop) {
    for (int i = 0; i < n; ++i) {
      const size_t at = start + i;
      frame[i] = at < samples.size() ? samples[at] * window[i] : 0.0;
    }
    fft.Power(frame, 0, framePower);
    for (int k = 0; k <= n / 2; ++k) power[k] += framePower[k];
    ++frames;
  }
  for (double& p : power) p /= static_cast<double>(frames);
  return power;
}

SoundFigures MeasureSound(std::span<const int16_t> samples, const SoundFormat& format) {
  SoundFigures f;
  f.sampleCount = static_cast<int64_t>(samples.size());
  f.seconds = static_cast<double>(samples.size()) / format.rate;
  double sumSquares = 0;
  for (int16_t v : samples) {
    const int32_t a = std::abs(static_cast<int32_t>(v));
    f.peak = std::max(f.peak, a);
    // Samples at 32700 or above in magnitude are counted as clipped.
    if (a >= 32700) ++f.clipped;
    sumSquares += static_cast<double>(v) * v;
  }
  // When the sound is empty or silent, the levels and the band stay empty, which also avoids the
  // log of zero.
  if (samples.empty() || f.peak == 0) return f;
  f.rms = std::sqrt(sumSquares / static_cast<double>(samples.size()));
  f.peakDbfs = 20 * std::log10(f.peak / 32768.0);
  f.rmsDbfs = 20 * std::log10(f.rms / 32768.0);
  f.crestDb = *f.peakDbfs - *f.rmsDbfs;

  const std::vector<double> power = AveragePowerSpectrum(samples, ReportFftSize);
  double total = 0;
  for (double p : power) total += p;
  // Half of the unoccupied share is trimmed from each end: with 0.99, that is 0.5% below and 0.5%
  // above.
  const double tail = total * (1 - OccupiedShare) / 2;
  size_t low = 0;
  for (double below = 0; low + 1 < power.size() && below + power[low] <= tail; ++low)
    below += power[low];
  size_t high = power.size() - 1;
  // high stops at low, so the band never turns over and is at least one bin.
  for (double above = 0; high > low && above + power[high] <= tail; --high) above += power[high];
  // Bins are rate / 4096 apart, about 11.7 Hz at 48000 Hz.
  const double binHz = static_cast<double>(format.rate) / ReportFftSize;
  f.occupiedLow = static_cast<double>(low) * binHz;
  f.occupiedHigh = static_cast<double>(high) * binHz;
  return f;
}

}  // namespace tessaro::waterfall
