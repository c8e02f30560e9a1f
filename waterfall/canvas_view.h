// SPDX-License-Identifier: GPL-3.0-or-later
// A canvas sound drawn on the canvas's own axis (log when the sound is
// log), from its frames as they are made: memory is the picture and one
// transform, not the sound.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/canvas.h"
#include "waterfall/fft.h"
#include "waterfall/spectrogram.h"

namespace tessaro::waterfall {

struct CanvasViewAxis {
  int32_t rate = 0;
  int64_t frames = 0;
  int32_t channels = 1;  // the channels are summed
  CanvasScale scale = CanvasScale::Linear;
  double low = 0, high = 0;
  int32_t timeCells = 0;   // columns along time
  int32_t pitchCells = 0;  // rows along pitch
  bool timeAcross = true;  // time left to right, pitch bottom to top; else
                           // pitch left to right, time from the bottom up
};

class CanvasView {
 public:
  explicit CanvasView(const CanvasViewAxis& axis);
  // The next interleaved frames in order.
  void Add(std::span<const float> frames);
  // Once every frame is in: the picture, shaded 60 dB below its strongest
  // point to it.
  ShadeImage Picture() const;

  int fftSize() const { return n_; }

 private:
  void Column(int64_t c);

  CanvasViewAxis axis_;
  int n_;
  RealFft fft_;
  std::vector<double> window_, ring_, frame_;
  std::vector<std::complex<double>> bins_;
  std::vector<double> rowBin_;  // each pitch row's bin, fractional
  std::vector<float> power_;    // column after column, pitch rows from the bottom
  int64_t seen_ = 0;
  int64_t nextColumn_ = 0;
};

}  // namespace tessaro::waterfall
