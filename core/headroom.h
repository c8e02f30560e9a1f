// SPDX-License-Identifier: GPL-3.0-or-later
// Headroom: a sound kept below a chosen peak, and the figures an operator
// wants before sending it (how loud its peak is, how many samples clip). A
// clipped sample is a broadband click on every receiver's waterfall.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace tessaro {

// The classic sound's own limit: its samples are clipped there.
inline constexpr int32_t ClipLevel = 32700;

// The peaks a sound may be kept below, in dBFS (0 dBFS = 32768). The top
// stays under the clip level (-0.02 dBFS), so a sound kept below it never
// reads as clipped.
inline constexpr double MinPeakDbfs = -40.0;
inline constexpr double MaxPeakDbfs = -0.1;

// The largest sample not beyond `dbfs`: floor(32768 * 10^(dbfs / 20)), so
// -1 dBFS gives 29204. `dbfs` within MinPeakDbfs..MaxPeakDbfs.
int32_t PeakLimitFor(double dbfs);

// 20 log10(amplitude / 32768); nothing for silence.
std::optional<double> Dbfs(int32_t amplitude);

struct PeakFigures {
  int32_t peak = 0;     // largest |sample|
  int64_t clipped = 0;  // samples at or beyond the clip level
};
PeakFigures PeakOf(std::span<const int16_t> samples);

// "peak -0.02 dBFS, 18 samples clipped", "peak -1.00 dBFS, none clipped",
// "silent".
std::string PeakText(const PeakFigures& f);

}  // namespace tessaro
