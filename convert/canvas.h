// SPDX-License-Identifier: GPL-3.0-or-later
// A picture laid on the canvas: which way its axes go, how it is fitted to
// the carriers, how its greys become amplitudes.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/canvas.h"
#include "picture/picture.h"

namespace tessaro {

// Bands per octave on a log axis: up to a cent apart.
inline constexpr int32_t CanvasMaxBandsPerOctave = 1200;

enum class CanvasLayout {
  Spectrogram,  // as sound editors show one: time left to right, pitch bottom to top
  Waterfall,    // as the classic sound: columns are carriers, rows are time, bottom row first
};

enum class CanvasFit {
  Nearest,  // whole rows or columns taken
  Area,     // each carrier the average of the pixels it covers
  Lanczos,  // a Lanczos-3 window, widened by the reduction when shrinking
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
  bool stereo = false;   // red on the left, green on the right (one picture)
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

// Carriers 1/perOctave octave apart from choices.low, as many as fit up to
// choices.high: sets choices.carriers to their count and choices.high to the
// top one's frequency. Throws std::invalid_argument when they are more than
// a canvas holds; a band that makes no log axis is left for the canvas to
// refuse.
void SpaceByOctaves(CanvasChoices& choices, double perOctave);

// The planned canvas of a picture. Throws std::invalid_argument when the
// choices or the picture do not make one.
Canvas CanvasOfPicture(const Picture& picture, const CanvasChoices& choices);

// Stereo with a picture per channel: `left` sets the canvas (its carriers
// and slices, as CanvasOfPicture), `right` is fitted to the same grid along
// both axes. Each is taken as grey.
Canvas CanvasOfPictures(const Picture& left, const Picture& right, const CanvasChoices& choices);

// Lines of n values resampled to m cells, the same weights for every line.
// Nearest: the value at each cell's floor(i * n / m). Area: the average over
// the part of the line each cell covers, values at its edges weighted by the
// part covered. Lanczos: a Lanczos-3 kernel around each cell's centre,
// stretched by n / m when shrinking (so it averages what the cell covers and
// thin lines keep their share of light, as with area), its weights summing
// to 1; its ringing is kept within 0..1, the range of levels.
class LineFit {
 public:
  LineFit(int64_t n, int64_t m, CanvasFit fit);
  void operator()(const float* in, int64_t inStride, float* out, int64_t outStride) const;

 private:
  int64_t m_;
  bool clamp_;
  std::vector<int64_t> first_;  // cell i's first value
  std::vector<size_t> offset_;  // its weights: weights_[offset_[i] .. offset_[i + 1])
  std::vector<double> weights_;
};

// One line fitted (see LineFit).
void FitLine(const float* in, int64_t n, int64_t inStride, float* out, int64_t m, int64_t outStride,
             CanvasFit fit);

}  // namespace tessaro
