// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/canvas.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

namespace tessaro {

CanvasAxes AxesOf(const Picture& picture, CanvasLayout layout) {
  if (layout == CanvasLayout::Spectrogram) return {picture.height, picture.width};
  return {picture.width, picture.height};
}

void FitLine(const float* in, int64_t n, int64_t inStride, float* out, int64_t m, int64_t outStride,
             CanvasFit fit) {
  if (fit == CanvasFit::Nearest || m >= n) {
    for (int64_t i = 0; i < m; ++i) out[i * outStride] = in[(i * n / m) * inStride];
    return;
  }
  // Cell i covers [i * n / m, (i + 1) * n / m) of the values; in units of
  // 1/m of a value, [i * n, (i + 1) * n).
  for (int64_t i = 0; i < m; ++i) {
    const int64_t from = i * n, to = (i + 1) * n;
    double sum = 0;
    for (int64_t v = from / m; v * m < to; ++v) {
      const int64_t covered = std::min(to, (v + 1) * m) - std::max(from, v * m);
      sum += static_cast<double>(in[v * inStride]) * covered;
    }
    out[i * outStride] = static_cast<float>(sum / static_cast<double>(n));
  }
}

std::array<float, 256> AmplitudeTable(const CanvasChoices& c) {
  std::array<float, 256> table{};
  for (int g = 1; g < 256; ++g) {
    const double shaped = std::pow(g / 255.0, c.gamma);
    table[g] =
        static_cast<float>(c.dbRange > 0 ? std::pow(10.0, (shaped - 1) * c.dbRange / 20) : shaped);
  }
  return table;
}

Canvas CanvasOfPicture(const Picture& picture, const CanvasChoices& c) {
  if (picture.empty()) throw std::invalid_argument("the picture has no pixels");
  const CanvasAxes axes = AxesOf(picture, c.layout);
  const int32_t carriers = c.carriers > 0 ? c.carriers : std::min(axes.pitch, CanvasMaxCarriers);
  if (carriers > CanvasMaxCarriers)
    throw std::invalid_argument("a canvas has at most " + std::to_string(CanvasMaxCarriers) +
                                " carriers");
  if (!(c.seconds > 0) || c.seconds > CanvasMaxSeconds)
    throw std::invalid_argument("the length must be above 0 and at most " +
                                std::to_string(static_cast<int>(CanvasMaxSeconds)) + " s");
  Canvas canvas;
  canvas.rate = c.rate;
  canvas.frames = std::llround(c.seconds * c.rate);
  canvas.slices = axes.time;
  if (canvas.frames < canvas.slices)
    throw std::invalid_argument("the sound is too short: " + std::to_string(axes.time) +
                                " picture slices need at least as many samples");

  const int32_t channels = c.stereo ? 2 : 1;
  const int64_t pitch = axes.pitch, time = axes.time;
  // Amplitudes on the picture's own grid, pitch from the bottom up, then
  // fitted to the carriers along the pitch axis.
  const std::array<float, 256> amplitude = AmplitudeTable(c);
  std::vector<float> cells(static_cast<size_t>(pitch * time));
  for (int32_t ch = 0; ch < channels; ++ch) {
    for (int64_t s = 0; s < time; ++s)
      for (int64_t p = 0; p < pitch; ++p) {
        // Spectrogram: slice s is column s, carrier p the row p from the
        // bottom. Waterfall: carrier p is column p, slice s the row s from
        // the bottom.
        const int32_t x = static_cast<int32_t>(c.layout == CanvasLayout::Spectrogram ? s : p);
        const int32_t y = static_cast<int32_t>(picture.height - 1 -
                                               (c.layout == CanvasLayout::Spectrogram ? p : s));
        const Rgb rgb = picture.at(x, y);
        const int grey = !c.stereo ? (30 * rgb.r + 59 * rgb.g + 11 * rgb.b) / 100
                         : ch == 0 ? rgb.r
                                   : rgb.g;
        cells[s * pitch + p] = amplitude[grey];
      }
    std::vector<float> plane(static_cast<size_t>(carriers) * time);
    for (int64_t s = 0; s < time; ++s)
      FitLine(cells.data() + s * pitch, pitch, 1, plane.data() + s * carriers, carriers, 1, c.fit);
    canvas.levels.push_back(std::move(plane));
  }
  PlanCanvas(canvas, carriers, c.scale, c.low, c.high);
  return canvas;
}

}  // namespace tessaro
