// SPDX-License-Identifier: GPL-3.0-or-later
// Measurements of a finished sound: levels, clipping and the band it really
// occupies.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/format.h"

namespace tessaro::waterfall {
inline constexpr int ReportFftSize = 4096;
inline constexpr double OccupiedShare = 0.99;

// Mean power of bins 0..n/2 over Hann-windowed frames of n samples with half
// overlap (one zero-padded frame when the sound is shorter than n).
std::vector<double> AveragePowerSpectrum(std::span<const int16_t> samples, int n);

struct SoundFigures {
  int64_t sampleCount = 0;
  double seconds = 0;
  int32_t peak = 0;                // largest |sample|
  double rms = 0;                  // in sample units
  std::optional<double> peakDbfs;  // nothing for silence
  std::optional<double> rmsDbfs;
  std::optional<double> crestDb;
  int64_t clipped = 0;  // samples at +-32700
  // The band holding OccupiedShare of the power, in Hz (bin centres).
  std::optional<double> occupiedLow;
  std::optional<double> occupiedHigh;
};

SoundFigures MeasureSound(std::span<const int16_t> samples,
                          const SoundFormat& format = ClassicPreset.Format);

}  // namespace tessaro::waterfall
