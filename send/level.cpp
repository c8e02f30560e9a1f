// SPDX-License-Identifier: GPL-3.0-or-later
#include "send/level.h"

#include <algorithm>
#include <cmath>

#include "core/rounding.h"

namespace tessaro::send {

double LevelGain(int levelDb) {
  // The 0 dB case gives the literal 1.0 that ApplyLevel compares against to take its copy path.
  return levelDb == 0 ? 1.0 : std::pow(10.0, levelDb / 20.0);
}

int16_t LevelledSample(int16_t s, double gain) {
  const int32_t v = RoundHalfEven(static_cast<long double>(s) * gain);
  return static_cast<int16_t>(std::clamp(v, int32_t{-32768}, int32_t{32767}));
}

void ApplyLevel(std::span<const int16_t> in, double gain, std::span<int16_t> out) {
  // An exact comparison: only a gain of exactly 1.0, as LevelGain gives at 0 dB, skips the
  // rounding per sample.
  if (gain == 1.0) {
    std::copy(in.begin(), in.end(), out.begin());
    return;
  }
  for (size_t i = 0; i < in.size(); ++i) out[i] = LevelledSample(in[i], gain);
}

}  // namespace tessaro::send
