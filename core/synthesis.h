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

// SamplesPerRow, CarrierOffset, FadeTable and CarrierStep for one conversion.
// Needs PicWidth >= 1 and PicHeight >= 1 (throws std::invalid_argument
// otherwise). Draws Carriers + 1 values from rng.
void PrepareSynthesis(const ConversionParameters& p, SharedState& s, UniformSource& rng);

// Writes PicHeight * SamplesPerRow samples to sink. Raises MaxRowSum to 15000
// when it is lower. Allocates nothing per sample. Makes the rows on every
// core, but calls the sink and the observer on the calling thread only, in
// playing order. Throws std::invalid_argument when the sizes and tables do
// not fit together (nothing prepared, no picture).
void SynthesizeWaterfall(SharedState& s, SampleSink& sink, RowObserver* rows = nullptr,
                         SampleWindow window = {});

// 120000 / maxRowSum as a float; the caller has raised maxRowSum to 15000.
float SampleScale(float maxRowSum);

// scale * sum rounded to the nearest integer (ties to even), limited to
// -32700..32700.
int16_t ScaledSample(float scale, float sum);

}  // namespace tessaro
