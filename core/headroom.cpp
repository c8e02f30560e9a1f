// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/headroom.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tessaro {

int32_t PeakLimitFor(double dbfs) {
  // Example: -6 dBFS gives 32768 * 10^(-0.3), about 16422.9, floored to 16422.
  return static_cast<int32_t>(std::floor(32768.0 * std::pow(10.0, dbfs / 20.0)));
}

std::optional<double> Dbfs(int32_t amplitude) {
  // Zero or negative amplitudes have no logarithm; PeakText shows nothing as "silent".
  if (amplitude <= 0) return std::nullopt;
  return 20.0 * std::log10(amplitude / 32768.0);
}

PeakFigures PeakOf(std::span<const int16_t> samples) {
  PeakFigures f;
  for (const int16_t s : samples) {
    // Widened before abs, so -32768 gives 32768 instead of overflowing int16, and it counts as
    // clipped.
    const int32_t a = std::abs(int32_t{s});
    f.peak = std::max(f.peak, a);
    if (a >= ClipLevel) ++f.clipped;
  }
  return f;
}

std::string PeakText(const PeakFigures& f) {
  const std::optional<double> db = Dbfs(f.peak);
  if (!db) return "silent";
  char text[96];
  std::snprintf(text, sizeof text, "peak %.2f dBFS, ", *db);
  std::string out = text;
  if (f.clipped == 0) return out + "none clipped";
  // Singular only for exactly one clipped sample.
  return out + std::to_string(f.clipped) + (f.clipped == 1 ? " sample" : " samples") + " clipped";
}

}  // namespace tessaro
