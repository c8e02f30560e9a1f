// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/canvas.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <thread>

#include "core/canvas_fast.h"
#include "core/threads.h"

namespace tessaro {

namespace {

constexpr double TwoPi = 2.0 * std::numbers::pi;
// Frames made per carrier from one exact phase: the rotation's rounding
// grows by about one unit in the last place per frame, far below what a
// 24-bit sample can show.
constexpr int64_t Run = 2048;
// Frames a thread makes at a time.
constexpr int64_t Block = 1 << 16;

// Lanes carriers side by side: their rotations are independent, so the
// processor works on all of them at once instead of waiting on one.
constexpr int Lanes = 8;
struct Group {
  double a0[Lanes], da[Lanes], zr[Lanes], zi[Lanes], rr[Lanes], ri[Lanes];
};

// acc[k] += the group's carriers at frame k, each (a0 + da * w[k]) * sin,
// the phasors rotated a frame at a time.
inline __attribute__((always_inline)) void SumGroupBody(Group& g, const double* w, int64_t count,
                                                        double* acc) {
  double zr[Lanes], zi[Lanes];
  for (int l = 0; l < Lanes; ++l) zr[l] = g.zr[l], zi[l] = g.zi[l];
  for (int64_t k = 0; k < count; ++k) {
    double term[Lanes];
    for (int l = 0; l < Lanes; ++l) {
      term[l] = (g.a0[l] + g.da[l] * w[k]) * zi[l];
      const double nr = zr[l] * g.rr[l] - zi[l] * g.ri[l];
      zi[l] = zr[l] * g.ri[l] + zi[l] * g.rr[l];
      zr[l] = nr;
    }
    double sum = 0;
    for (int l = 0; l < Lanes; ++l) sum += term[l];
    acc[k] += sum;
  }
}

void SumGroupPortable(Group& g, const double* w, int64_t count, double* acc) {
  SumGroupBody(g, w, count, acc);
}
__attribute__((target("avx2"))) void SumGroupAvx2(Group& g, const double* w, int64_t count,
                                                  double* acc) {
  SumGroupBody(g, w, count, acc);
}

using SumGroupFn = void (*)(Group&, const double*, int64_t, double*);
// Chosen while static objects are made, perhaps before the processor's
// features have been read: read them first.
const SumGroupFn sumGroup = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") ? SumGroupAvx2 : SumGroupPortable;
}();

}  // namespace

double CarrierFrequency(CanvasScale scale, double low, double high, int32_t i, int32_t n) {
  if (n <= 1) return low;
  const double t = static_cast<double>(i) / (n - 1);
  if (scale == CanvasScale::Log) return low * std::pow(high / low, t);
  return low + (high - low) * t;
}

void PlanCanvas(Canvas& canvas, int32_t carriers, CanvasScale scale, double low, double high) {
  const int32_t n = carriers;
  if (canvas.rate < CanvasMinRate || canvas.rate > CanvasMaxRate)
    throw std::invalid_argument("the rate must be " + std::to_string(CanvasMinRate) + ".." +
                                std::to_string(CanvasMaxRate) + " Hz");
  if (n < 1 || n > CanvasMaxCarriers)
    throw std::invalid_argument("a canvas has 1.." + std::to_string(CanvasMaxCarriers) +
                                " carriers");
  if (canvas.slices < 1 || canvas.frames < canvas.slices)
    throw std::invalid_argument("the sound is shorter than one sample per picture slice");
  if (canvas.frames > static_cast<int64_t>(CanvasMaxSeconds * canvas.rate))
    throw std::invalid_argument("the sound is longer than " +
                                std::to_string(static_cast<int>(CanvasMaxSeconds)) + " s");
  const double nyquist = canvas.rate / 2.0;
  if (!(low >= 0 && high <= nyquist && low <= high))
    throw std::invalid_argument("the band must lie within 0.." + std::to_string(nyquist) + " Hz");
  if (scale == CanvasScale::Log && !(low > 0))
    throw std::invalid_argument("a log scale needs a low edge above 0 Hz");
  for (const auto& plane : canvas.levels)
    if (plane.size() != static_cast<size_t>(n) * canvas.slices)
      throw std::invalid_argument("a level plane does not match the carriers and slices");

  if (canvas.levels.empty()) throw std::invalid_argument("a canvas needs a channel");
  canvas.step.resize(n);
  canvas.phase.resize(n);
  for (int32_t i = 0; i < n; ++i) {
    canvas.step[i] = CarrierFrequency(scale, low, high, i, n) / canvas.rate;
    // Schroeder: i^2 / 2n cycles, reduced.
    const double p = static_cast<double>(i) * i / (2.0 * n);
    canvas.phase[i] = p - std::floor(p);
  }

  double bound = 0;
  for (const auto& plane : canvas.levels) {
    double peak = 0, power = 0;
    for (int32_t j = 0; j < canvas.slices; ++j) {
      double sum = 0, squares = 0;
      for (int32_t i = 0; i < n; ++i) {
        const double a = plane[static_cast<size_t>(j) * n + i];
        sum += a;
        squares += a * a;
      }
      peak = std::max(peak, sum);
      power = std::max(power, squares);
    }
    bound = std::max(bound, std::min(peak, 4.0 * std::sqrt(power / 2.0)));
  }
  canvas.gain = bound > 0 ? 0.89 / bound : 1.0;
}

void CanvasFrames(const Canvas& canvas, int64_t begin, int64_t end, std::span<float> out) {
  CanvasFramesBy(CanvasPath::Best, canvas, begin, end, out);
}

void CanvasFramesDirect(const Canvas& canvas, int64_t begin, int64_t end, std::span<float> out) {
  const int32_t n = canvas.carriers();
  const int32_t channels = canvas.channels();
  if (begin < 0 || end > canvas.frames || begin > end ||
      out.size() < static_cast<size_t>(end - begin) * channels)
    throw std::invalid_argument("frames out of the canvas");
  double acc[Run];
  double w[Run];
  int64_t j = begin * canvas.slices / canvas.frames;
  while (j > 0 && canvas.SliceStart(j) > begin) --j;
  while (canvas.SliceStart(j + 1) <= begin) ++j;
  for (int64_t from = begin; from < end;) {
    const int64_t s0 = canvas.SliceStart(j), s1 = canvas.SliceStart(j + 1);
    const int64_t to = std::min({end, s1, from + Run});
    const int64_t count = to - from;
    const double length = static_cast<double>(s1 - s0);
    for (int64_t k = 0; k < count; ++k)
      w[k] = 0.5 - 0.5 * std::cos(std::numbers::pi * static_cast<double>(from + k - s0) / length);
    for (int32_t ch = 0; ch < channels; ++ch) {
      const float* here = canvas.levels[ch].data() + j * n;
      const float* next = j + 1 < canvas.slices ? here + n : nullptr;
      std::fill(acc, acc + count, 0.0);
      // The carriers that sound in this slice, a group of Lanes at a time.
      Group g{};
      int lanes = 0;
      for (int32_t i = 0; i < n; ++i) {
        const double a0 = here[i];
        const double a1 = next ? next[i] : 0.0;
        if (a0 == 0 && a1 == 0) continue;
        const double p = TwoPi * PhaseCycles(from, canvas.step[i], canvas.phase[i]);
        const double q = TwoPi * canvas.step[i];
        g.a0[lanes] = a0;
        g.da[lanes] = a1 - a0;
        g.zr[lanes] = std::cos(p);
        g.zi[lanes] = std::sin(p);
        g.rr[lanes] = std::cos(q);
        g.ri[lanes] = std::sin(q);
        if (++lanes == Lanes) {
          sumGroup(g, w, count, acc);
          lanes = 0;
        }
      }
      if (lanes > 0) {
        // Silent lanes fill the last group.
        for (int l = lanes; l < Lanes; ++l) g.a0[l] = g.da[l] = g.zr[l] = g.zi[l] = 0;
        sumGroup(g, w, count, acc);
      }
      float* o = out.data() + (from - begin) * channels + ch;
      for (int64_t k = 0; k < count; ++k)
        o[k * channels] = static_cast<float>(std::clamp(canvas.gain * acc[k], -1.0, 1.0));
    }
    from = to;
    if (from == s1) ++j;
  }
}

void SynthesizeCanvas(const Canvas& canvas, const std::function<void(std::span<const float>)>& sink,
                      int threads, const CanvasProgress& progress) {
  if (threads <= 0) threads = std::max(1u, std::thread::hardware_concurrency());
  const int32_t channels = canvas.channels();
  std::vector<float> buffer(static_cast<size_t>(Block) * threads * channels);
  for (int64_t from = 0; from < canvas.frames;) {
    const int64_t to = std::min(canvas.frames, from + Block * threads);
    const int64_t part = (to - from + threads - 1) / threads;
    auto make = [&](int t) {
      const int64_t a = std::min(to, from + t * part), b = std::min(to, a + part);
      CanvasFrames(canvas, a, b, std::span(buffer).subspan((a - from) * channels));
    };
    std::vector<std::thread> workers;
    {
      const SignalsBlocked quiet;
      for (int t = 1; t < threads; ++t) workers.emplace_back(make, t);
    }
    make(0);
    for (auto& worker : workers) worker.join();
    sink(std::span<const float>(buffer).first((to - from) * channels));
    if (progress) progress(to, canvas.frames);
    from = to;
  }
}

}  // namespace tessaro
