// SPDX-License-Identifier: GPL-3.0-or-later
// A picture laid on the canvas: which way its axes go, how it is fitted to
// the carriers, how its greys become amplitudes.
#pragma once

#include <array>
#include <cstdint>

#include "core/canvas.h"
#include "picture/picture.h"

namespace tessaro {

enum class CanvasLayout {
  Spectrogram,  // as sound editors show one: time left to right, pitch bottom to top
  Waterfall,    // as the classic sound: columns are carriers, rows are time, bottom row first
};

enum class CanvasFit {
  Nearest,  // whole rows or columns taken
  Area,     // each carrier the average of the pixels it covers
};

struct CanvasChoices {
  int32_t rate = 44100;
  double low = 100;
  double high = 16000;
  CanvasScale scale = CanvasScale::Linear;
  double seconds = 30;  // the sound's length
  CanvasLayout layout = CanvasLayout::Spectrogram;
  CanvasFit fit = CanvasFit::Area;
  int32_t carriers = 0;  // 0: one per pixel along the pitch axis, at most CanvasMaxCarriers
  bool stereo = false;   // red on the left, green on the right
  // Grey g becomes the amplitude (g / 255)^gamma, or with a decibel range
  // R, 10^(((g / 255)^gamma - 1) * R / 20): 255 at 0 dB, 1 near -R dB; 0
  // stays silent.
  double gamma = 1;
  double dbRange = 0;  // 0: linear amplitude
};

// The amplitude of each grey level under the choices' mapping.
std::array<float, 256> AmplitudeTable(const CanvasChoices& choices);

// The picture's pixels along its pitch and time axes for a layout.
struct CanvasAxes {
  int32_t pitch = 0;
  int32_t time = 0;
};
CanvasAxes AxesOf(const Picture& picture, CanvasLayout layout);

// The planned canvas of a picture. Throws std::invalid_argument when the
// choices or the picture do not make one.
Canvas CanvasOfPicture(const Picture& picture, const CanvasChoices& choices);

// The averages of n values resampled to m cells (m <= n): the area each
// cell covers, parts of values at its edges weighted by the part covered;
// with `nearest`, the value at each cell's floor(i * n / m).
void FitLine(const float* in, int64_t n, int64_t inStride, float* out, int64_t m, int64_t outStride,
             CanvasFit fit);

}  // namespace tessaro
