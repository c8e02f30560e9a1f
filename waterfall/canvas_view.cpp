// SPDX-License-Identifier: GPL-3.0-or-later
#include "waterfall/canvas_view.h"

#include <algorithm>
#include <cmath>

namespace tessaro::waterfall {

namespace {

// Bins of 4 Hz or finer where the columns are far enough apart (a log
// axis's low octaves are a few hertz wide), each transform at most four
// columns long and no longer than the sound.
int TransformSize(int32_t rate, int64_t frames, int32_t columns) {
  const int64_t longest = std::max<int64_t>(rate / 4, 4 * frames / std::max(columns, 1));
  int n = 2;
  while (n * 2 <= longest && n * 2 <= frames && n < 65536) n *= 2;
  return n;
}

}  // namespace

CanvasView::CanvasView(const CanvasViewAxis& axis)
    : axis_(axis),
      n_(TransformSize(axis.rate, axis.frames, axis.timeCells)),
      fft_(n_),
      window_(HannWindow(n_)),
      ring_(n_, 0.0),
      frame_(n_),
      bins_(n_ / 2 + 1),
      rowBin_(axis.pitchCells),
      power_(static_cast<size_t>(axis.timeCells) * axis.pitchCells, 0.0f) {
  for (int32_t r = 0; r < axis.pitchCells; ++r)
    rowBin_[r] =
        CarrierFrequency(axis.scale, axis.low, axis.high, r, axis.pitchCells) * n_ / axis.rate;
}

void CanvasView::Add(std::span<const float> frames) {
  const int32_t ch = axis_.channels;
  for (size_t k = 0; k + ch <= frames.size(); k += ch) {
    double v = 0;
    for (int32_t c = 0; c < ch; ++c) v += frames[k + c];
    ring_[seen_ & (n_ - 1)] = v;
    ++seen_;
    // Column c's transform ends at its share of the sound.
    while (nextColumn_ < axis_.timeCells) {
      const int64_t span = std::max<int64_t>(0, axis_.frames - n_);
      const int64_t end =
          n_ + (axis_.timeCells > 1 ? nextColumn_ * span / (axis_.timeCells - 1) : 0);
      if (seen_ < std::min(end, axis_.frames)) break;
      Column(nextColumn_++);
    }
  }
}

void CanvasView::Column(int64_t c) {
  for (int i = 0; i < n_; ++i) frame_[i] = ring_[(seen_ + i) & (n_ - 1)] * window_[i];
  fft_.Transform(frame_, bins_);
  float* out = power_.data() + c * axis_.pitchCells;
  for (int32_t r = 0; r < axis_.pitchCells; ++r) {
    // Between the two bins around the row's frequency, never dropping one.
    const double b = std::clamp(rowBin_[r], 0.0, n_ / 2.0);
    const int lo = static_cast<int>(std::floor(b));
    const int hi = std::min(lo + 1, n_ / 2);
    const double t = b - lo;
    out[r] = static_cast<float>((1 - t) * std::norm(bins_[lo]) + t * std::norm(bins_[hi]));
  }
}

ShadeImage CanvasView::Picture() const {
  const int32_t time = axis_.timeCells, pitch = axis_.pitchCells;
  double strongest = 0;
  for (float p : power_) strongest = std::max(strongest, static_cast<double>(p));
  const ShadeScale scale(strongest);
  ShadeImage image;
  image.width = axis_.timeAcross ? time : pitch;
  image.height = axis_.timeAcross ? pitch : time;
  image.shades.resize(static_cast<size_t>(image.width) * image.height);
  for (int32_t c = 0; c < time; ++c)
    for (int32_t r = 0; r < pitch; ++r) {
      const uint8_t shade = strongest > 0 ? scale.Shade(power_[c * pitch + r]) : 0;
      const int x = axis_.timeAcross ? c : r;
      const int y = axis_.timeAcross ? pitch - 1 - r : time - 1 - c;
      image.shades[static_cast<size_t>(y) * image.width + x] = shade;
    }
  return image;
}

}  // namespace tessaro::waterfall
