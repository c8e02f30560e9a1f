// SPDX-License-Identifier: GPL-3.0-or-later
// Pieces shared by the two syntheses (the reference and the fast path).
#pragma once

#include <cstdint>

#include "core/synthesis.h"

namespace tessaro::detail {

inline constexpr float FirstClock = ClassicPreset.FirstClock;
inline constexpr float LowestMaxRowSum = 15000.0f;

// Grid columns summed per sample: 0..PicWidth + 1, or 0..PicWidth when the
// picture fills every carrier (there is no step for the border carrier then).
inline int ColumnsSummed(const SynthesisPlan& s) {
  return s.PicWidth == s.Carriers ? s.PicWidth + 1 : s.PicWidth + 2;
}

// Throws std::invalid_argument unless sizes, offset and tables fit together,
// so that the sample loops never read outside the raster or the step table.
void CheckSynthesisState(const SynthesisPlan& s);

// Raises MaxRowSum to 15000 when lower and returns the scale of the samples.
float RaiseMaxRowSum(SynthesisPlan& s);

// Whether picture row q has samples inside the window.
inline bool RowInWindow(const SynthesisPlan& s, int q, const SampleWindow& window) {
  const int64_t begin = static_cast<int64_t>(s.PicHeight - 1 - q) * s.SamplesPerRow;
  return begin < window.End && begin + s.SamplesPerRow > window.Begin;
}

// The builds of the fast path's inner loop; all make the same samples.
enum class KernelPath { Best, Portable, Avx2, Avx512 };
bool KernelAvailable(KernelPath path);

// The threads SynthesizeWaterfall uses: one per processor core.
int SynthesisThreads();

// SynthesizeWaterfall with a chosen build of the inner loop and number of
// threads, so tests can compare every build this processor runs and every
// way of sharing out the rows.
void SynthesizeFast(SynthesisPlan& s, SampleSink& sink, RowObserver* rows, SampleWindow window,
                    KernelPath path, int threads);

}  // namespace tessaro::detail
