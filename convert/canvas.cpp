// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/canvas.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace tessaro {

// Returns {pitch, time}. A spectrogram has pitch up its height and time across its width; any
// other layout is the reverse.
CanvasAxes AxesOf(const Picture& picture, CanvasLayout layout) {
  if (layout == CanvasLayout::Spectrogram) return {picture.height, picture.width};
  return {picture.width, picture.height};
}

namespace {

// The normalized sinc, sin(pi x) / (pi x), returning 1 at 0 in place of 0 / 0.
double Sinc(double x) {
  if (x == 0) return 1;
  const double px = std::numbers::pi * x;
  return std::sin(px) / px;
}

double Lanczos3(double x) {
  return std::fabs(x) < 3 ? Sinc(x) * Sinc(x / 3) : 0;
}

}  // namespace

// For each of the m cells, stores the index of its first value and its weights. The weights sit
// flat in weights_, with cell i's run from offset_[i] up to offset_[i + 1], so offset_ has m + 1
// entries. Only a Lanczos resize clamps, because its negative lobes can push a result outside 0 to
// 1. Fewer than one value or cell throws.
LineFit::LineFit(int64_t n, int64_t m, CanvasFit fit)
    : m_(m), clamp_(fit == CanvasFit::Lanczos && n != m) {
  if (n < 1 || m < 1) throw std::invalid_argument("a line to fit needs values and cells");
  first_.resize(m);
  offset_.reserve(m + 1);
  offset_.push_back(0);
  for (int64_t i = 0; i < m; ++i) {
    // Equal lengths, or Nearest, take one value with weight 1: for n = 4 and m = 3, the cells pick
    // values 0, 1 and 2.
    if (n == m || fit == CanvasFit::Nearest) {
      first_[i] = i * n / m;
      weights_.push_back(1);
    } else if (fit == CanvasFit::Area) {
      // Cell i covers [i * n / m, (i + 1) * n / m) of the values; in units
      // of 1/m of a value, [i * n, (i + 1) * n).
      const int64_t from = i * n, to = (i + 1) * n;
      // Example with n = 3 values into m = 2 cells: cell 0 spans [0, 3) in halves, giving value 0
      // a weight of 2/3 and value 1 a weight of 1/3. Cell 1 spans [3, 6), giving value 1 a weight
      // of 1/3 and value 2 a weight of 2/3.
      first_[i] = from / m;
      for (int64_t v = from / m; v * m < to; ++v) {
        const int64_t covered = std::min(to, (v + 1) * m) - std::max(from, v * m);
        weights_.push_back(static_cast<double>(covered) / static_cast<double>(n));
      }
    } else {
      // Value v sits at v + 0.5 on the line, cell i's centre at (i + 0.5) n / m.
      const double ratio = static_cast<double>(n) / static_cast<double>(m);
      // When shrinking, the kernel is stretched by the ratio so that every value a cell spans is
      // filtered; when enlarging, it keeps the width of one value.
      const double widen = std::max(1.0, ratio);
      // For n = 4 and m = 2 the ratio is 2, and cell 0's centre is 0.5, halfway between values 0
      // and 1.
      const double centre = (i + 0.5) * ratio - 0.5;
      const int64_t lo = std::max<int64_t>(0, static_cast<int64_t>(std::floor(centre - 3 * widen)));
      const int64_t hi =
          std::min<int64_t>(n - 1, static_cast<int64_t>(std::ceil(centre + 3 * widen)));
      first_[i] = lo;
      const size_t at = weights_.size();
      double sum = 0;
      for (int64_t v = lo; v <= hi; ++v) {
        weights_.push_back(Lanczos3((static_cast<double>(v) - centre) / widen));
        sum += weights_.back();
      }
      // Near the ends part of the kernel falls outside: what is left still
      // sums to 1, so an even grey stays even.
      for (size_t k = at; k < weights_.size(); ++k) weights_[k] /= sum;
    }
    offset_.push_back(weights_.size());
  }
}

// The strides let one fit run along a row (stride 1) or down a column of an interleaved plane. The
// sum is kept in double before it is rounded to float.
void LineFit::operator()(const float* in, int64_t inStride, float* out, int64_t outStride) const {
  for (int64_t i = 0; i < m_; ++i) {
    const float* v = in + first_[i] * inStride;
    double sum = 0;
    for (size_t k = offset_[i]; k < offset_[i + 1]; ++k, v += inStride)
      sum += static_cast<double>(*v) * weights_[k];
    if (clamp_) sum = std::clamp(sum, 0.0, 1.0);
    out[i * outStride] = static_cast<float>(sum);
  }
}

void FitLine(const float* in, int64_t n, int64_t inStride, float* out, int64_t m, int64_t outStride,
             CanvasFit fit) {
  LineFit(n, m, fit)(in, inStride, out, outStride);
}

// Index 0 stays 0, so black is silent. Every other entry is g / 255 raised to gamma. With dbRange
// above 0, that is read as a level from -dbRange dB up to 0 dB: dbRange 60 and a shaped 0.5 give
// 10^(-1.5), about 0.032, while 255 gives 1.
std::array<float, 256> AmplitudeTable(const CanvasChoices& c) {
  std::array<float, 256> table{};
  for (int g = 1; g < 256; ++g) {
    const double shaped = std::pow(g / 255.0, c.gamma);
    table[g] =
        static_cast<float>(c.dbRange > 0 ? std::pow(10.0, (shaped - 1) * c.dbRange / 20) : shaped);
  }
  return table;
}

// Sets a log scale; when low or high is unusable, it returns there and leaves carriers and high as
// they were. Otherwise it fits whole bands: 3 bands an octave from 20 Hz to 20000 Hz give
// floor(29.9) = 29 bands, so 30 carriers, and high is lowered to 20 x 2^(29/3), about 16255 Hz.
void SpaceByOctaves(CanvasChoices& c, double perOctave) {
  if (!(perOctave > 0)) throw std::invalid_argument("bands per octave must be above 0");
  c.scale = CanvasScale::Log;
  if (!(c.low > 0) || !(c.high >= c.low)) return;
  // A top band that lands on high within rounding still counts.
  const double bands = std::floor(perOctave * std::log2(c.high / c.low) + 1e-9);
  if (bands + 1 > CanvasMaxCarriers) {
    std::ostringstream why;
    why << perOctave << " bands per octave from " << c.low << " to " << c.high << " Hz make "
        << bands + 1 << " carriers; a canvas has at most " << CanvasMaxCarriers;
    throw std::invalid_argument(why.str());
  }
  c.carriers = static_cast<int32_t>(bands) + 1;
  c.high = c.low * std::exp2(bands / perOctave);
}

namespace {

enum class Take { Grey, Red, Green };

// A picture's amplitudes fitted to carriers x slices, slice after slice.
std::vector<float> Plane(const Picture& picture, Take take, int32_t carriers, int32_t slices,
                         const CanvasChoices& c, const std::array<float, 256>& amplitude) {
  // Works in two passes: each slice is first fitted along pitch into carriers, then each carrier
  // is fitted along time into slices.
  const CanvasAxes axes = AxesOf(picture, c.layout);
  const int64_t pitch = axes.pitch, time = axes.time;
  // Amplitudes on the picture's own grid, pitch from the bottom up.
  std::vector<float> cells(static_cast<size_t>(pitch * time));
  for (int64_t s = 0; s < time; ++s)
    for (int64_t p = 0; p < pitch; ++p) {
      // Spectrogram: slice s is column s, carrier p the row p from the
      // bottom. Waterfall: carrier p is column p, slice s the row s from the
      // bottom.
      const int32_t x = static_cast<int32_t>(c.layout == CanvasLayout::Spectrogram ? s : p);
      const int32_t y = static_cast<int32_t>(picture.height - 1 -
                                             (c.layout == CanvasLayout::Spectrogram ? p : s));
      const Rgb rgb = picture.at(x, y);
      // The grey weights 30, 59 and 11 sum to 100, so white still maps to 255 and the table index
      // stays in range.
      const int grey = take == Take::Grey  ? (30 * rgb.r + 59 * rgb.g + 11 * rgb.b) / 100
                       : take == Take::Red ? rgb.r
                                           : rgb.g;
      cells[s * pitch + p] = amplitude[grey];
    }
  std::vector<float> plane(static_cast<size_t>(carriers) * time);
  const LineFit alongPitch(pitch, carriers, c.fit);
  for (int64_t s = 0; s < time; ++s)
    alongPitch(cells.data() + s * pitch, 1, plane.data() + s * carriers, 1);
  if (time == slices) return plane;
  // The picture-grid cells are released before the time-fitted plane is allocated, so the two are
  // not held at once.
  cells = {};
  std::vector<float> fitted(static_cast<size_t>(carriers) * slices);
  const LineFit alongTime(time, slices, c.fit);
  for (int64_t p = 0; p < carriers; ++p)
    alongTime(plane.data() + p, carriers, fitted.data() + p, carriers);
  return fitted;
}

// Checks the inputs, then makes one level plane per channel and lets PlanCanvas place the
// carriers.
Canvas MakeCanvas(const Picture& picture, const Picture* right, const CanvasChoices& c) {
  if (picture.empty()) throw std::invalid_argument("the picture has no pixels");
  if (right && right->empty()) throw std::invalid_argument("the right picture has no pixels");
  if (right && c.stereo)
    throw std::invalid_argument("stereo is made from one picture's colours or from two pictures");
  const CanvasAxes axes = AxesOf(picture, c.layout);
  // With no carrier count chosen, there is one carrier per picture line along pitch, capped at
  // CanvasMaxCarriers.
  const int32_t carriers = c.carriers > 0 ? c.carriers : std::min(axes.pitch, CanvasMaxCarriers);
  if (carriers > CanvasMaxCarriers)
    throw std::invalid_argument("a canvas has at most " + std::to_string(CanvasMaxCarriers) +
                                " carriers");
  if (!(c.seconds > 0) || c.seconds > CanvasMaxSeconds)
    throw std::invalid_argument("the length must be above 0 and at most " +
                                std::to_string(static_cast<int>(CanvasMaxSeconds)) + " s");
  Canvas canvas;
  canvas.rate = c.rate;
  // Frames round to the nearest whole number: 10 s at 44100 Hz gives 441000. Fewer frames than
  // slices would leave a slice without a sample, so that case throws.
  canvas.frames = std::llround(c.seconds * c.rate);
  canvas.slices = axes.time;
  if (canvas.frames < canvas.slices)
    throw std::invalid_argument("the sound is too short: " + std::to_string(axes.time) +
                                " picture slices need at least as many samples");

  const std::array<float, 256> amplitude = AmplitudeTable(c);
  // Stereo uses two planes: the greys of two pictures, or one picture's red and green. Otherwise
  // there is one grey plane.
  if (right) {
    canvas.levels.push_back(Plane(picture, Take::Grey, carriers, canvas.slices, c, amplitude));
    canvas.levels.push_back(Plane(*right, Take::Grey, carriers, canvas.slices, c, amplitude));
  } else if (c.stereo) {
    canvas.levels.push_back(Plane(picture, Take::Red, carriers, canvas.slices, c, amplitude));
    canvas.levels.push_back(Plane(picture, Take::Green, carriers, canvas.slices, c, amplitude));
  } else {
    canvas.levels.push_back(Plane(picture, Take::Grey, carriers, canvas.slices, c, amplitude));
  }
  PlanCanvas(canvas, carriers, c.scale, c.low, c.high);
  return canvas;
}

}  // namespace

Canvas CanvasOfPicture(const Picture& picture, const CanvasChoices& choices) {
  return MakeCanvas(picture, nullptr, choices);
}

Canvas CanvasOfPictures(const Picture& left, const Picture& right, const CanvasChoices& choices) {
  return MakeCanvas(left, &right, choices);
}

}  // namespace tessaro
