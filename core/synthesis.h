// SPDX-License-Identifier: GPL-3.0-or-later
// The sound: one sine carrier per picture column, one time slice per row,
// the adjusted level as the amplitude, gliding along a raised cosine towards
// the row played next. Rows are played from the bottom of the picture up.
#pragma once

#include <cstdint>
#include <span>

#include "core/params.h"
#include "core/random.h"
#include "core/sink.h"

namespace tessaro {

// Progress of the synthesis; each runs once per row, q from PicHeight - 1
// down to 0.
class RowObserver {
 public:
  virtual ~RowObserver() = default;
  virtual void RowStarted(int /*q*/) {}
  virtual void RowFinished(int /*q*/) {}
};

// Which samples to make, by index in playing order: [Begin, End). A
// conversion makes them all; tests compare a slice of a long sound with it.
// Rows outside the window are skipped without callbacks.
struct SampleWindow {
  int64_t Begin = 0;
  int64_t End = INT64_MAX;
};

// The grid a conversion plays: the fitted picture's carriers and rows, the
// band and the duration of the parameters.
SoundGrid GridOf(const ConversionParameters& p, const SharedState& s);

// SamplesPerRow, CarrierOffset, FadeTable and CarrierStep for one conversion
// of `grid` in the state's format; Carriers becomes the grid's. Needs
// PicWidth >= 1, PicHeight == grid.Rows >= 1 and a picture that fits the
// raster (throws std::invalid_argument otherwise). Draws Carriers + 1 values
// from rng.
void PrepareSynthesis(const SoundGrid& grid, SynthesisPlan& s, UniformSource& rng);
inline void PrepareSynthesis(const ConversionParameters& p, SharedState& s, UniformSource& rng) {
  PrepareSynthesis(GridOf(p, s), s, rng);
}

// Writes PicHeight * SamplesPerRow samples to sink. Raises MaxRowSum to 15000
// when it is lower. With a PeakLimit, every sample is made before the first
// is handed over (and the rows are told then): the scale is lowered to
// PeakLimit / the largest |sum| when the classic scale would pass it (over
// the window's samples), and PeakGain says by how much; a sound that stays
// below keeps its classic samples bit for bit. Allocates nothing per sample. Makes the rows on
// every core, but calls the sink and the observer on the calling thread only, in playing order.
// Throws std::invalid_argument when the sizes and tables do not fit together (nothing prepared, no
// picture).
void SynthesizeWaterfall(SynthesisPlan& s, SampleSink& sink, RowObserver* rows = nullptr,
                         SampleWindow window = {});

// 120000 / maxRowSum as a float; the caller has raised maxRowSum to 15000.
float SampleScale(float maxRowSum);

// scale * sum rounded to the nearest integer (ties to even), limited to
// -32700..32700.
int16_t ScaledSample(float scale, float sum);

// scale * sum rounded to the nearest integer (ties to even), limited to
// -limit..limit.
int16_t LimitedSample(double scale, float sum, int32_t limit);

// The scale of a sound whose sums reach `largest` (their largest |sum|) at
// the classic `scale`, kept within `limit`: scale itself when it stays
// within, else limit / largest.
double HeadroomScale(float scale, float largest, int32_t limit);

}  // namespace tessaro
