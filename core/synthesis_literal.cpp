// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/synthesis_literal.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "core/synthesis_detail.h"

namespace tessaro {

namespace {

// Hands samples to the sink in blocks, never across the end of a row.
class BlockWriter {
 public:
  explicit BlockWriter(SampleSink& sink) : sink_(sink) {}
  // Once 4096 samples are held, they go to the sink at once, so a block is never longer than the
  // array.
  void Put(int16_t v) {
    block_[size_++] = v;
    if (size_ == block_.size()) Flush();
  }
  void Flush() {
    // An empty block writes nothing. The row loop calls this after each row, so no block spans two
    // rows.
    if (size_ > 0) sink_.Write(std::span<const int16_t>(block_.data(), size_));
    size_ = 0;
  }

 private:
  SampleSink& sink_;
  std::array<int16_t, 4096> block_;
  size_t size_ = 0;
};

}  // namespace

void SynthesizeWaterfallLiteral(SynthesisPlan& s, SampleSink& sink, RowObserver* rows,
                                SampleWindow window) {
  detail::CheckSynthesisState(s);
  const float scale = detail::RaiseMaxRowSum(s);
  const int spr = s.SamplesPerRow;
  const int columns = detail::ColumnsSummed(s);
  BlockWriter out(sink);
  // With a PeakLimit: every sum first, the scale from the loudest.
  std::vector<float> sums;
  s.PeakGain = 1;

  float t = detail::FirstClock;
  int64_t n = 0;  // index of the sample in playing order
  // Rows play from the bottom picture row up to row 0. Each row's level glides from row q + 1 to
  // row q.
  for (int q = s.PicHeight - 1; q >= 0; --q) {
    const bool shown = detail::RowInWindow(s, q, window);
    if (shown && rows) rows->RowStarted(q);
    for (int k = 0; k < spr; ++k, ++n, t += 1) {
      // The loop header still advances n and t for skipped samples, so a window gives the same
      // phases as a whole run.
      if (n < window.Begin || n >= window.End) continue;
      // The fade index runs 0..99 across the row. With spr 400, k = 200 gives index 50.
      const float w = s.FadeTable[static_cast<int64_t>(k) * 100 / spr];
      float sum = 0;
      for (int g = 0; g < columns; ++g) {
        const long double cur = s.Raster.at(g, q + 1);
        const long double next = s.Raster.at(g, q);
        const long double phase = static_cast<long double>(t) *
                                  static_cast<long double>(s.CarrierStep[s.CarrierOffset + g]);
        const long double term = std::sin(phase) * ((next - cur) * w + cur);
        // The sum is rounded to float after every term, in grid column order.
        sum = static_cast<float>(sum + term);
      }
      // With a PeakLimit nothing reaches the sink during the rows. The observer still sees each
      // row start and finish.
      if (s.PeakLimit > 0) {
        sums.push_back(sum);
        continue;
      }
      long double v = std::nearbyint(static_cast<long double>(scale) * sum);
      if (v > 32700)
        v = 32700;
      else if (v < -32700)
        v = -32700;
      out.Put(static_cast<int16_t>(v));
    }
    out.Flush();
    if (shown && rows) rows->RowFinished(q);
  }
  if (s.PeakLimit <= 0) return;
  float largest = 0;
  for (const float v : sums) largest = std::max(largest, std::fabs(v));
  const double limited = HeadroomScale(scale, largest, s.PeakLimit);
  // PeakGain stays 1 unless the headroom scale differs from the plain one.
  if (limited != scale) s.PeakGain = limited / scale;
  // Every stored sum is written here, after all rows, in playing order.
  for (const float v : sums)
    out.Put(limited == scale ? ScaledSample(scale, v) : LimitedSample(limited, v, s.PeakLimit));
  out.Flush();
}

}  // namespace tessaro
