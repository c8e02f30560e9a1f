// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/canvas.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <mutex>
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
// Frames a thread made at a time when the frames were shared out in rounds.
constexpr int64_t Block = 1 << 16;
// About the frames of a block taken by a thread: small, so that a thread
// slowed by other work holds up the rest for little.
constexpr int64_t Share = 1 << 14;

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

namespace {

// The first slice start at or after frame x (frames past the end).
int64_t SliceStartFrom(const Canvas& canvas, int64_t x) {
  if (x >= canvas.frames) return canvas.frames;
  int64_t j = x * canvas.slices / canvas.frames;
  while (j > 0 && canvas.SliceStart(j - 1) >= x) --j;
  while (canvas.SliceStart(j) < x) ++j;
  return canvas.SliceStart(j);
}

// Where the blocks handed to the sink begin and end. The sound was first
// made in rounds of Block frames a thread, each round cut into one part a
// thread; a cut moves a transform's piece, so those cuts stay, and the sound
// stays the same to the bit for a number of threads. Within a part the
// blocks are cut again only where a slice starts, which changes nothing.
std::vector<int64_t> BlockCuts(const Canvas& canvas, int threads) {
  std::vector<int64_t> cuts{0};
  for (int64_t from = 0; from < canvas.frames;) {
    const int64_t to = std::min(canvas.frames, from + Block * threads);
    const int64_t part = (to - from + threads - 1) / threads;
    for (int64_t a = from; a < to;) {
      const int64_t b = std::min(to, a + part);
      for (int64_t c = a; c < b;) {
        c = std::min(b, SliceStartFrom(canvas, c + Share));
        cuts.push_back(c);
      }
      a = b;
    }
    from = to;
  }
  return cuts;
}

}  // namespace

void SynthesizeCanvas(const Canvas& canvas, const std::function<void(std::span<const float>)>& sink,
                      int threads, const CanvasProgress& progress) {
  if (threads <= 0) threads = std::max(1u, std::thread::hardware_concurrency());
  const int32_t channels = canvas.channels();
  const std::vector<int64_t> cuts = BlockCuts(canvas, threads);
  const size_t count = cuts.size() - 1;
  int64_t longest = 0;
  for (size_t i = 0; i < count; ++i) longest = std::max(longest, cuts[i + 1] - cuts[i]);
  // Each thread takes the next block not yet taken, so a thread slowed by
  // other work on the machine holds up only the blocks it has; finished
  // blocks wait in a ring of slots until the sink has had those before them.
  const size_t slots = 2 * static_cast<size_t>(threads) + 2;
  const size_t size = static_cast<size_t>(longest) * channels;
  std::vector<float> ring(slots * size);
  auto block = [&](size_t i) {
    return std::span(ring).subspan((i % slots) * size, (cuts[i + 1] - cuts[i]) * channels);
  };
  auto make = [&](size_t i) { CanvasFrames(canvas, cuts[i], cuts[i + 1], block(i)); };

  std::mutex mutex;
  std::condition_variable madeOne, roomMade;
  std::vector<char> ready(slots, 0);
  size_t next = 0, handed = 0;
  bool stop = false;
  std::exception_ptr error;

  auto work = [&] {
    std::unique_lock lock(mutex);
    for (;;) {
      roomMade.wait(lock, [&] { return stop || next >= count || next < handed + slots; });
      if (stop || next >= count) return;
      const size_t i = next++;
      lock.unlock();
      try {
        make(i);
      } catch (...) {
        lock.lock();
        if (!error) error = std::current_exception();
        stop = true;
        madeOne.notify_all();
        roomMade.notify_all();
        return;
      }
      lock.lock();
      ready[i % slots] = 1;
      if (i == handed) madeOne.notify_one();
    }
  };
  std::vector<std::thread> workers;
  // Whatever way this returns, the workers stop first.
  struct Join {
    std::mutex& mutex;
    std::condition_variable& roomMade;
    bool& stop;
    std::vector<std::thread>& workers;
    ~Join() {
      {
        const std::lock_guard lock(mutex);
        stop = true;
      }
      roomMade.notify_all();
      for (auto& worker : workers) worker.join();
    }
  } join{mutex, roomMade, stop, workers};
  {
    const SignalsBlocked quiet;
    const size_t others = count > 0 ? std::min(static_cast<size_t>(threads), count) - 1 : 0;
    for (size_t t = 0; t < others; ++t) workers.emplace_back(work);
  }

  // This thread makes blocks too, and hands each to the sink in order.
  std::unique_lock lock(mutex);
  while (handed < count) {
    if (error) std::rethrow_exception(error);
    if (ready[handed % slots]) {
      ready[handed % slots] = 0;
      lock.unlock();
      sink(block(handed));
      if (progress) progress(cuts[handed + 1], canvas.frames);
      lock.lock();
      ++handed;
      roomMade.notify_all();
    } else if (next < count && next < handed + slots) {
      const size_t i = next++;
      lock.unlock();
      make(i);
      lock.lock();
      ready[i % slots] = 1;
    } else {
      madeOne.wait(lock, [&] { return ready[handed % slots] || error; });
    }
  }
}

}  // namespace tessaro
