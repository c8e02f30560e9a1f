// SPDX-License-Identifier: GPL-3.0-or-later
// The operator's output level: applied to the samples on their way to the
// sound device only; the WAV file keeps the samples as they were made.
#pragma once

#include <cstdint>
#include <span>

namespace tessaro::send {

inline constexpr int MinLevelDb = -40;
inline constexpr int MaxLevelDb = 0;
inline constexpr int DefaultLevelDb = 0;

// 10^(dB/20) in double precision; 1 exactly at 0 dB.
double LevelGain(int levelDb);

// s * gain (in long double, so exact) rounded to the nearest integer, an
// exact half to the even neighbour, then limited to -32768..32767. The gain
// is a double, seldom exactly 10^(dB/20): at -20 dB 5 becomes 1, its product
// just above one half. At 0 dB every sample stays as it is; at -6 dB 1000
// becomes 501 and 32700 becomes 16389.
int16_t LevelledSample(int16_t s, double gain);

// out[i] = LevelledSample(in[i], gain); out holds at least in.size().
void ApplyLevel(std::span<const int16_t> in, double gain, std::span<int16_t> out);

}  // namespace tessaro::send
