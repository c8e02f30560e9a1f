// SPDX-License-Identifier: GPL-3.0-or-later
#include "waterfall/recover.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <complex>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <thread>
#include <tuple>

#include <sys/mman.h>
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "core/params.h"
#include "waterfall/fft.h"

namespace tessaro::waterfall {
namespace {

using Complex = std::complex<double>;

// The carriers' random fractions lie in [0, 1) Hz above their places.
constexpr double FractionHz = 1;
// Bins of about 0.15 Hz place each carrier to a few hundredths of a hertz.
constexpr double FineBinHz = 0.15;
// Carriers stand this far above the spectrum's median.
constexpr double LitDb = 15;
// The crossfades of our sounds: the preset's rate and longest rows.
constexpr double PresetRate = SampleRate;

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  auto mid = v.begin() + static_cast<ptrdiff_t>(v.size() / 2);
  std::nth_element(v.begin(), mid, v.end());
  return *mid;
}

// The mean power spectrum of the recording in fine bins (Hann frames, half
// overlapping; one zero-padded frame for a short recording).
struct FineSpectrum {
  std::vector<double> power;
  double median = 0;  // of the power, asked for more than once
  double binHz = 0;
  int frames = 0;
  int size = 0;
  // The power of a sample of the noise, from the spectrum's median bin
  // (most bins of a recording hold no carrier).
  double NoisePerSample() const {
    // A sum of f frames' powers is chi-squared with 2f degrees: its median
    // is about (1 - 1/9f)^3 of its mean.
    const double f = std::max(frames, 1);
    return median / std::pow(1 - 1 / (9 * f), 3) / f / (3.0 * size / 8);
  }
};

// An array of a few megabytes, uninitialised, in huge pages where the
// system lends them: faulting in its small pages one by one costs as much
// as filling them.
template <typename T>
class HugeArray {
 public:
  explicit HugeArray(size_t n) {
    constexpr size_t Huge = size_t{2} << 20;
    const size_t bytes = std::max((n * sizeof(T) + Huge - 1) / Huge * Huge, Huge);
    void* p = std::aligned_alloc(Huge, bytes);
    if (p == nullptr) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    madvise(p, bytes, MADV_HUGEPAGE);
#endif
    data_.reset(static_cast<T*>(p));
  }
  T* data() {
    return data_.get();
  }
  const T* data() const {
    return data_.get();
  }

 private:
  struct Free {
    void operator()(T* p) const { std::free(p); }
  };
  std::unique_ptr<T[], Free> data_;
};

// The cores to share parts among: one a core, no more than the parts.
int CoresFor(int parts) {
  return std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, std::max(parts, 1));
}

// Threads that take tasks, started as the first tasks come and kept for
// the program's life: a run hands out shares a dozen times, and a thread
// started for each costs its start (and a stack) every time, more than many
// a share, and on a busy machine is slow to get a core. One a core but
// this one's; a task waits for a free one.
class Helpers {
 public:
  static Helpers& Get() {
    // Never destroyed: the threads wait on it until the program ends.
    static Helpers* const helpers = new Helpers;
    return *helpers;
  }
  // False when no thread could be started to take it.
  bool Post(std::function<void()> task) {
    const std::lock_guard hold(lock_);
    tasks_.push_back(std::move(task));
    const int most = static_cast<int>(std::thread::hardware_concurrency()) - 1;
    if (waiting_ < static_cast<int>(tasks_.size()) && threads_ < most) {
      try {
        std::thread([this] { Take(); }).detach();
        ++threads_;
      } catch (...) {
        if (threads_ == 0) {
          tasks_.pop_back();
          return false;
        }
      }
    }
    wake_.notify_one();
    return true;
  }

 private:
  void Take() {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock hold(lock_);
        ++waiting_;
        wake_.wait(hold, [this] { return !tasks_.empty(); });
        --waiting_;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
  }
  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  int threads_ = 0, waiting_ = 0;
};

// Runs work(from, to) over parts 0..parts - 1, shared among the cores: the
// first share here, each other share on a helper or here once the first
// is done, whichever comes to it first. A busy machine may be slow to run
// a helper; this one never waits for that, only for a share
// another has begun. The shares are always the same, so are the sums.
void OnEveryCore(int parts, const std::function<void(int, int)>& work) {
  const int threads = CoresFor(parts);
  if (threads == 1) {
    work(0, parts);
    return;
  }
  struct Share {
    std::atomic<bool> taken{false}, done{false};
    std::exception_ptr failed;
  };
  // Kept by every thread: one that starts after all is done finds its share
  // taken and touches nothing else.
  const auto shares = std::make_shared<std::vector<Share>>(static_cast<size_t>(threads));
  // The first share the larger: the others start later.
  const auto range = [parts, threads](int t) {
    return std::pair{parts - parts * (threads - t) / threads,
                     parts - parts * (threads - t - 1) / threads};
  };
  const auto run = [&work, range](Share& share, int t) {
    try {
      const auto [from, to] = range(t);
      work(from, to);
    } catch (...) {
      share.failed = std::current_exception();
    }
    share.done = true;
    share.done.notify_one();
  };
  // Without a thread the share is done here.
  for (int t = 1; t < threads; ++t)
    Helpers::Get().Post([shares, t, run] {
      Share& share = (*shares)[static_cast<size_t>(t)];
      if (!share.taken.exchange(true)) run(share, t);
    });
  run((*shares)[0], 0);
  for (int t = 1; t < threads; ++t) {
    Share& share = (*shares)[static_cast<size_t>(t)];
    // After a failure the rest is not begun.
    if (!share.taken.exchange(true)) {
      if ((*shares)[0].failed) {
        share.done = true;
      } else {
        run(share, t);
      }
    }
  }
  for (Share& share : *shares) share.done.wait(false);
  for (Share& share : *shares)
    if (share.failed) std::rethrow_exception(share.failed);
}

// Runs work(part, core) for every part 0..parts - 1 (core 0 this thread,
// the others a helper each), every core taking the next part none has
// taken until none is left: a core the busy machine runs slowly, or starts
// late, does fewer. For parts that are each their own.
void OnEveryCoreEach(int parts, const std::function<void(int, int)>& work) {
  struct State {
    std::atomic<int> next{0}, done{0};
    std::atomic<bool> failing{false};
    std::mutex lock;
    std::exception_ptr failed;
  };
  // Kept by every thread: one that starts after all is done finds no part
  // left and touches nothing else.
  const auto state = std::make_shared<State>();
  const auto take = [&work, parts](State& s, int core) {
    for (int part; (part = s.next.fetch_add(1)) < parts;) {
      // After a failure the rest is not begun.
      if (!s.failing) {
        try {
          work(part, core);
        } catch (...) {
          const std::lock_guard hold(s.lock);
          if (!s.failed) s.failed = std::current_exception();
          s.failing = true;
        }
      }
      if (s.done.fetch_add(1) + 1 == parts) s.done.notify_all();
    }
  };
  // Without a thread the parts are taken by the others.
  for (int core = 1; core < CoresFor(parts); ++core)
    Helpers::Get().Post([state, core, take] { take(*state, core); });
  take(*state, 0);
  for (int done = state->done; done < parts; done = state->done) state->done.wait(done);
  if (state->failed) std::rethrow_exception(state->failed);
}

FineSpectrum Spectrum(std::span<const float> x, int rate) {
  const int n = static_cast<int>(
      std::min<uint64_t>(std::bit_ceil(static_cast<uint64_t>(rate / FineBinHz)), 1 << 20));
  FineSpectrum s;
  s.binHz = static_cast<double>(rate) / n;
  s.size = n;
  const auto len = static_cast<int64_t>(x.size());
  // Frames one after the other, at least one: the carriers stand far above
  // the noise, and half overlapping ones would cost twice as much.
  const int frames = static_cast<int>(std::max<int64_t>(1, (len + n / 2) / n));
  s.frames = frames;
  const size_t bins = static_cast<size_t>(n / 2 + 1);
  // The sum first: all that follows is let go at the end, so the heap's top
  // is free again for the carriers' samples, in pages already touched.
  s.power.assign(bins, 0.0);
  // The transform, and the periodic Hann window from its tables' cosines:
  // those of so long a window cost as much as a transform. The window is
  // worked out as each frame is laid in, on every core: kept, it would be a
  // megabyte more to fill, and filled here before the frames begin.
  RealFft fft(n);
  const std::span<const double> cosines = fft.Cosines();
  const auto sum = [&](std::span<const double> power) {
    for (size_t k = 0; k < bins; ++k) s.power[k] += power[k];
  };
  // The frames shared among the cores, each core with a copy of the
  // transform (the tables shared, its own buffers) and its own frame. Their
  // powers are summed in order, a frame that comes early kept until its
  // turn: the same sum to the bit however the frames are shared. A core's
  // frame and powers are written whole before they are read: not zeroed
  // first.
  const int cores = CoresFor(frames);
  std::vector<std::optional<RealFft>> twins(static_cast<size_t>(cores));
  std::vector<std::unique_ptr<double[]>> frameOf(static_cast<size_t>(cores)),
      powerOf(static_cast<size_t>(cores));
  std::vector<std::vector<double>> early(static_cast<size_t>(frames));
  std::mutex summing;
  int nextToSum = 0;
  OnEveryCoreEach(frames, [&](int f, int core) {
    std::optional<RealFft>& twin = twins[static_cast<size_t>(core)];
    if (core > 0 && !twin) twin.emplace(fft);
    RealFft& own = core == 0 ? fft : *twin;
    std::unique_ptr<double[]>& frameAt = frameOf[static_cast<size_t>(core)];
    std::unique_ptr<double[]>& powerAt = powerOf[static_cast<size_t>(core)];
    if (!frameAt) {
      frameAt = std::make_unique_for_overwrite<double[]>(static_cast<size_t>(n));
      powerAt = std::make_unique_for_overwrite<double[]>(bins);
    }
    const std::span<double> frame(frameAt.get(), static_cast<size_t>(n)), p(powerAt.get(), bins);
    const int64_t start = static_cast<int64_t>(f) * n;
    const int64_t count = std::clamp<int64_t>(len - start, 0, n);
    const float* from = x.data() + start;
    const int64_t rising = std::min<int64_t>(count, n / 2);
    for (int64_t i = 0; i < rising; ++i) frame[i] = from[i] * (0.5 - 0.5 * cosines[i]);
    if (count > n / 2) frame[n / 2] = from[n / 2];
    for (int64_t i = n / 2 + 1; i < count; ++i) frame[i] = from[i] * (0.5 - 0.5 * cosines[n - i]);
    std::fill(frame.begin() + count, frame.end(), 0.0);
    own.Power(frame, 0, p);
    const std::lock_guard hold(summing);
    if (f != nextToSum) {
      early[static_cast<size_t>(f)].assign(p.begin(), p.end());
      return;
    }
    sum(p);
    for (++nextToSum; nextToSum < frames && !early[static_cast<size_t>(nextToSum)].empty();
         ++nextToSum) {
      sum(early[static_cast<size_t>(nextToSum)]);
      early[static_cast<size_t>(nextToSum)] = {};
    }
  });
  s.median = Median(s.power);
  return s;
}

// The peak of the spectrum between two frequencies, placed between its
// bins by the parabola through the logarithms of three; nothing when the
// range holds no bin.
std::optional<std::pair<double, double>> PeakIn(const FineSpectrum& s, double from, double to) {
  const int last = static_cast<int>(s.power.size()) - 2;
  const int a = std::max(1, static_cast<int>(std::ceil(from / s.binHz)));
  const int b = std::min(last, static_cast<int>(std::floor(to / s.binHz)));
  if (a > b) return std::nullopt;
  int k = a;
  for (int i = a; i <= b; ++i)
    if (s.power[i] > s.power[k]) k = i;
  const double l = std::log(s.power[k - 1] + 1e-300), c = std::log(s.power[k] + 1e-300),
               r = std::log(s.power[k + 1] + 1e-300);
  const double d = l - 2 * c + r;
  const double shift = d < 0 ? std::clamp(0.5 * (l - r) / d, -0.5, 0.5) : 0.0;
  return std::pair{(k + shift) * s.binHz, s.power[k]};
}

// The places (in Hz) that hold a lit bin within -0.2 .. FractionHz + 0.2
// of them once moved by `off`, each counted by its sign. The offsets looked
// through ask this a hundred thousand times; a build with the processor's
// rounding instructions takes a fraction of the time libm's ceil and floor
// do, to the same bins.
[[gnu::always_inline]] inline int LitCountBody(const double* place, const int* sign, size_t n,
                                               double off, double binHz, int lastBin,
                                               const int* litBelow) {
  int count = 0;
  for (size_t i = 0; i < n; ++i) {
    const double hz = place[i] + off;
    const int a = std::max(1, static_cast<int>(std::ceil((hz - 0.2) / binHz)));
    const int b = std::min(lastBin, static_cast<int>(std::floor((hz + FractionHz + 0.2) / binHz)));
    if (a <= b && litBelow[b + 1] > litBelow[a]) count += sign[i];
  }
  return count;
}
int LitCountPortable(const double* place, const int* sign, size_t n, double off, double binHz,
                     int lastBin, const int* litBelow) {
  return LitCountBody(place, sign, n, off, binHz, lastBin, litBelow);
}
#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2"))) int LitCountAvx2(const double* place, const int* sign, size_t n,
                                                 double off, double binHz, int lastBin,
                                                 const int* litBelow) {
  return LitCountBody(place, sign, n, off, binHz, lastBin, litBelow);
}
#endif
decltype(&LitCountPortable) LitCountPicked() {
#if defined(__x86_64__) && defined(__GNUC__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return LitCountAvx2;
#endif
  return LitCountPortable;
}

// The carriers of the settings, moved by the offset that puts the most
// power on them and the least just outside them.
std::vector<double> CarriersOfSettings(const FineSpectrum& s, const RecoverSettings& set,
                                       double& offset) {
  const ConversionParameters preset;
  const int32_t center = set.centerHz.value_or(preset.Center10Hz * 10);
  const int32_t bandwidth = set.bandwidthHz.value_or(preset.Bandwidth10Hz * 10);
  const int32_t deltaF = set.deltaF.value_or(preset.DeltaF);
  const int32_t carriers = bandwidth / deltaF;
  const int32_t low = (center / 10 - bandwidth / 20) * 10;
  const double spacing = static_cast<double>(bandwidth) / carriers;
  const auto place = [&](int i) { return low + i * spacing; };
  // The bins a carrier's place may hold it in (none where they run out).
  const int lastBin = static_cast<int>(s.power.size()) - 2;
  const auto binsAt = [&](double hz) {
    return std::pair{
        std::max(1, static_cast<int>(std::ceil((hz - 0.2) / s.binHz))),
        std::min(lastBin, static_cast<int>(std::floor((hz + FractionHz + 0.2) / s.binHz)))};
  };
  const auto amplitudeAt = [&](double hz) {
    const auto [a, b] = binsAt(hz);
    if (a > b) return 0.0;
    return std::sqrt(*std::max_element(s.power.begin() + a, s.power.begin() + b + 1));
  };
  // First by the lit carriers the comb holds (less those just outside it):
  // a comb moved by whole spacings holds as many where the picture's edges
  // are dark, so of those the smallest correction; then, within 2 Hz of it,
  // by their amplitudes.
  // Lit: above the noise, and within 30 dB of the strongest carrier (a
  // clean sound's own side bands stand above its floor).
  const double strongest = *std::max_element(s.power.begin(), s.power.end());
  const double lit = std::max(s.median * std::pow(10, LitDb / 10), strongest * 1e-3);
  // Counted once: the offsets looked through ask about every bin often.
  std::vector<int> litBelow(s.power.size() + 1, 0);
  for (size_t k = 0; k < s.power.size(); ++k) litBelow[k + 1] = litBelow[k] + (s.power[k] > lit);
  // The comb's places, and the five on either side just outside it.
  std::vector<double> places;
  std::vector<int> signs;
  for (int i = -4; i <= carriers + 5; ++i) {
    places.push_back(place(i));
    signs.push_back(i >= 1 && i <= carriers ? 1 : -1);
  }
  const auto litCount = LitCountPicked();
  int mostLit = -1;
  offset = 0;
  for (double off = -MaxOffsetHz; off <= MaxOffsetHz; off += s.binHz) {
    const int count = litCount(places.data(), signs.data(), places.size(), off, s.binHz, lastBin,
                               litBelow.data());
    if (count > mostLit || (count == mostLit && std::abs(off) < std::abs(offset))) {
      mostLit = count;
      offset = off;
    }
  }
  double best = -1e300;
  const double near = offset;
  for (double off = near - 2; off <= near + 2; off += s.binHz / 2) {
    double score = 0;
    for (int i = 1; i <= carriers; ++i) score += amplitudeAt(place(i) + off);
    if (score > best) {
      best = score;
      offset = off;
    }
  }
  std::vector<double> hz;
  for (int i = 1; i <= carriers; ++i) {
    const auto p = PeakIn(s, place(i) + offset - 0.2, place(i) + offset + FractionHz + 0.2);
    hz.push_back(p ? p->first : place(i) + offset + 0.5);
  }
  return hz;
}

// The carriers' spacing and the band our sounds can have: the bandwidth over
// the carriers it holds at a delta F, the lowest lit carrier a spacing above
// the floor, the highest at the top of the widest band on the highest centre
// (its fraction above).
struct OurCarriers {
  double fewestHz = 1e9, mostHz = 0;
  double lowestHz = 0, highestHz = 0;
};
OurCarriers CarrierLimits() {
  OurCarriers l;
  const ParamRange bandwidth = RangeOf(Param::Bandwidth10Hz), deltaF = RangeOf(Param::DeltaF),
                   center = RangeOf(Param::Center10Hz);
  for (int32_t b = bandwidth.min; b <= bandwidth.max; ++b)
    for (int32_t d = deltaF.min; d <= deltaF.max; ++d) {
      const double spacing = b * 10.0 / (b * 10 / d);
      l.fewestHz = std::min(l.fewestHz, spacing);
      l.mostHz = std::max(l.mostHz, spacing);
    }
  l.lowestHz = LowFreqFloor + l.fewestHz;
  l.highestHz = (center.max + bandwidth.max / 2) * 10.0 + FractionHz;
  return l;
}

// Fewer lit carriers than this cannot be told from peaks of noise that
// happen to lie evenly spaced; a narrower picture needs its settings.
constexpr size_t FewestFound = 3;
// Our carriers stand this far above the spectrum around them (23 dB and
// more at 10 dB SNR in the band); noise's own peaks, 5 to 8 dB.
constexpr double ClearDb = 12;

std::runtime_error NoCarriers(const std::string& why) {
  return std::runtime_error("no carriers of a picture stand out in it (" + why + ")");
}

// Without settings: the longest run of peaks evenly spaced as our carriers
// are (13..25 Hz apart, dark ones missing), gaps filled. Refused where it
// cannot be one of our pictures.
std::vector<double> CarriersFound(const FineSpectrum& s) {
  // Above the noise, and within 40 dB of the strongest carrier (a clean
  // sound's floor is so low that its faint products would stand out too).
  const double strongest = *std::max_element(s.power.begin(), s.power.end());
  const double lit = std::max(s.median * std::pow(10, LitDb / 10), strongest * 1e-4);
  const int reach = std::max(1, static_cast<int>(6 / s.binHz));
  std::vector<double> peaks;
  const int last = static_cast<int>(s.power.size()) - 1;
  // A bin is a top where none within reach is stronger: where it is the
  // most of the bins within reach. Those maxima from the most up to and
  // from each bin in runs of 2 reach + 1 (any such window spans the end of
  // one run and the start of the next), not bin by bin.
  const int width = 2 * reach + 1;
  std::vector<double> upTo(s.power.size()), downTo(s.power.size());
  for (int k = 0; k <= last; ++k)
    upTo[k] = k % width == 0 ? s.power[k] : std::max(upTo[k - 1], s.power[k]);
  for (int k = last; k >= 0; --k)
    downTo[k] =
        k == last || (k + 1) % width == 0 ? s.power[k] : std::max(downTo[k + 1], s.power[k]);
  for (int k = 1; k < last; ++k) {
    if (s.power[k] < lit) continue;
    const int a = std::max(0, k - reach), b = std::min(last, k + reach);
    if (std::max(downTo[a], upTo[b]) > s.power[k]) continue;
    if (const auto p = PeakIn(s, (k - 1) * s.binHz, (k + 1) * s.binHz)) peaks.push_back(p->first);
  }
  std::vector<double> gaps;
  for (size_t i = 1; i < peaks.size(); ++i)
    if (const double d = peaks[i] - peaks[i - 1]; d >= 12 && d <= 26) gaps.push_back(d);
  if (gaps.size() < 2) throw std::runtime_error("no carriers of a picture stand out in it");
  const double spacing = Median(gaps);
  // Runs of peaks a whole number of spacings apart (up to 12: dark ones).
  // A peak off the grid within a run is passed over, not taken for its end:
  // a lossy recording's coder leaves such peaks between the carriers it
  // thinned out.
  const auto onGrid = [&](size_t from, size_t to) {
    const double steps = (peaks[to] - peaks[from]) / spacing;
    return std::round(steps) >= 1 && std::round(steps) <= 12 &&
           std::abs(steps - std::round(steps)) * spacing < 1.5 + 0.1 * std::round(steps);
  };
  std::vector<size_t> run, best;
  for (size_t start = 0; start < peaks.size(); ++start) {
    // A peak already in the best run starts none longer.
    if (!best.empty() && std::binary_search(best.begin(), best.end(), start)) continue;
    run.assign(1, start);
    for (size_t i = start + 1; i < peaks.size(); ++i) {
      if (peaks[i] - peaks[run.back()] > 12.5 * spacing) break;
      if (onGrid(run.back(), i)) run.push_back(i);
    }
    if (run.size() > best.size()) best = run;
  }
  std::vector<double> kept;
  for (const size_t i : best) kept.push_back(peaks[i]);
  peaks = std::move(kept);
  const size_t bestFrom = 0, bestTo = peaks.size();
  if (bestTo - bestFrom < 2) throw std::runtime_error("no carriers of a picture stand out in it");
  char text[160];
  const OurCarriers our = CarrierLimits();
  if (bestTo - bestFrom < FewestFound) {
    std::snprintf(text, sizeof text, "%zu evenly spaced peaks, %zu at least", bestTo - bestFrom,
                  FewestFound);
    throw NoCarriers(text);
  }
  if (spacing < our.fewestHz - 0.5 || spacing > our.mostHz + 0.5) {
    std::snprintf(text, sizeof text, "peaks %.1f Hz apart; ours are %.1f..%.1f Hz", spacing,
                  our.fewestHz, our.mostHz);
    throw NoCarriers(text);
  }
  if (peaks[bestFrom] < our.lowestHz - MaxOffsetHz ||
      peaks[bestTo - 1] > our.highestHz + MaxOffsetHz) {
    std::snprintf(text, sizeof text, "peaks at %.1f..%.1f Hz, outside %.0f..%.0f Hz",
                  peaks[bestFrom], peaks[bestTo - 1], our.lowestHz - MaxOffsetHz,
                  our.highestHz + MaxOffsetHz);
    throw NoCarriers(text);
  }
  // Each peak against the spectrum within half a spacing of it, most of
  // which lies between carriers.
  std::vector<double> clear;
  for (size_t i = bestFrom; i < bestTo; ++i) {
    const int a = std::max(1, static_cast<int>((peaks[i] - spacing / 2) / s.binHz));
    const int b = std::min(last, static_cast<int>((peaks[i] + spacing / 2) / s.binHz));
    const int k = static_cast<int>(std::lround(peaks[i] / s.binHz));
    double top = 0;
    for (int j = std::max(a, k - 2); j <= std::min(b, k + 2); ++j) top = std::max(top, s.power[j]);
    const double floor = Median(std::vector<double>(s.power.begin() + a, s.power.begin() + b + 1));
    clear.push_back(floor > 0 ? 10 * std::log10(top / floor) : 300.0);
  }
  if (const double db = Median(clear); db < ClearDb) {
    std::snprintf(text, sizeof text,
                  "its peaks stand %.1f dB above the noise around them; ours, %.0f dB and more", db,
                  ClearDb);
    throw NoCarriers(text);
  }
  // Our carriers each lie a random fraction of a hertz above their places;
  // the harmonics of a low note lie on a grid.
  if (const size_t n = bestTo - bestFrom; n >= 8) {
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (size_t i = bestFrom; i < bestTo; ++i) {
      const double x = std::round((peaks[i] - peaks[bestFrom]) / spacing);
      sx += x;
      sy += peaks[i];
      sxx += x * x;
      sxy += x * peaks[i];
    }
    const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx), from = (sy - slope * sx) / n;
    double off = 0;
    for (size_t i = bestFrom; i < bestTo; ++i) {
      const double e = peaks[i] - from - slope * std::round((peaks[i] - peaks[bestFrom]) / spacing);
      off += e * e;
    }
    if (std::sqrt(off / n) < 0.05)
      throw NoCarriers("its peaks lie on an exact grid, as a note's harmonics do");
  }
  std::vector<double> hz;
  for (size_t i = bestFrom; i < bestTo; ++i) {
    if (i > bestFrom) {
      const int steps = static_cast<int>(std::round((peaks[i] - peaks[i - 1]) / spacing));
      for (int j = 1; j < steps; ++j)
        hz.push_back(peaks[i - 1] + (peaks[i] - peaks[i - 1]) * j / steps);
    }
    hz.push_back(peaks[i]);
  }
  return hz;
}

// Each carrier brought down to 0 Hz: summed a step (a few milliseconds) at
// a time from a table of the step's turns, the step's own turn applied to
// the sum, and the steps gathered into triangles two coarse samples wide, a
// coarse sample apart. A plain sum would let through, near 0 Hz, every
// carrier close to a multiple of the coarse rate away; the triangle's zeros
// there are double. Eight or sixteen carriers at a time, on every core.
struct BasebandPlan {
  int block = 1;                        // samples a step
  int coarse = 1;                       // steps a coarse sample
  size_t steps = 0;                     // whole steps in the recording
  size_t outputs = 0;                   // coarse samples
  int lanes = 8;                        // carriers a chunk: 8 or 16, as the vectors hold
  int chunks = 0;                       // of `lanes` carriers
  std::vector<double> omega;            // radians a sample, `lanes` a chunk
  std::vector<float> tableRe, tableIm;  // [chunk][k][lane]
  // Each step's centre in coarse samples from the centre of the first: its
  // whole and its fraction.
  std::vector<ptrdiff_t> stepAt;
  std::vector<float> stepPart;
};

template <int W>
struct FloatVec {
  typedef float V __attribute__((vector_size(W * sizeof(float))));
};

// Steps a segment: the turns are worked out afresh at each segment's start,
// so the float steps between drift by a few millionths at most.
constexpr size_t SegmentSteps = 1024;

// The coarse samples a segment's steps reach, and the two before it that
// the next may still add to: the room a chunk's sums are gathered in.
size_t SegmentRoom(int coarse) {
  return (SegmentSteps + static_cast<size_t>(coarse) - 1) / static_cast<size_t>(coarse) + 4;
}

// A chunk's coarse samples, gathered a segment at a time in `out` (room for
// SegmentRoom of them, each its W real then its W imaginary parts) and
// handed to the carriers' rows (`to`, W of them, null past the last
// carrier) once no later step reaches them: the sums stay in the cache.
template <int W>
[[gnu::always_inline]] inline void BasebandBody(const BasebandPlan& plan, const float* x, int chunk,
                                                float* out, std::complex<float>* const* to) {
  using V = typename FloatVec<W>::V;
  const int b = plan.block;
  const float* tr = plan.tableRe.data() + static_cast<size_t>(chunk) * b * W;
  const float* ti = plan.tableIm.data() + static_cast<size_t>(chunk) * b * W;
  const size_t room = SegmentRoom(plan.coarse);
  std::fill(out, out + room * 2 * W, 0.0f);
  // The coarse sample out holds first; those before it are handed over.
  size_t base = 0;
  const auto handOver = [&](size_t until) {
    until = std::min(until, plan.outputs);
    if (until <= base) return;
    const size_t done = until - base;
    for (int l = 0; l < W; ++l)
      if (std::complex<float>* row = to[l])
        for (size_t j = 0; j < done; ++j)
          row[base + j] = {out[j * 2 * W + l], out[j * 2 * W + W + l]};
    std::memmove(out, out + done * 2 * W, (room - done) * 2 * W * sizeof(float));
    std::fill(out + (room - done) * 2 * W, out + room * 2 * W, 0.0f);
    base = until;
  };
  V sr, si;
  for (int l = 0; l < W; ++l) {
    const Complex s = std::polar(1.0, -plan.omega[chunk * W + l] * b);
    sr[l] = static_cast<float>(s.real());
    si[l] = static_cast<float>(s.imag());
  }
  for (size_t seg = 0; seg < plan.steps; seg += SegmentSteps) {
    V pr, pi;
    for (int l = 0; l < W; ++l) {
      const double turn =
          std::fmod(plan.omega[chunk * W + l] * b * static_cast<double>(seg), 2 * M_PI);
      pr[l] = static_cast<float>(std::cos(turn));
      pi[l] = static_cast<float>(-std::sin(turn));
    }
    const size_t end = std::min(plan.steps, seg + SegmentSteps);
    // A step's sum turned by the step's own turn and spread over the
    // two coarse samples its triangle reaches.
    const auto finish = [&](size_t i, V ar, V ai) {
      const V zr = ar * pr - ai * pi;
      const V zi = ar * pi + ai * pr;
      const V nr = pr * sr - pi * si;
      pi = pr * si + pi * sr;
      pr = nr;
      const ptrdiff_t j = plan.stepAt[i];
      const float f = plan.stepPart[i];
      for (const auto& [at, weight] : {std::pair{j, 1 - f}, std::pair{j + 1, f}}) {
        if (at < 0 || static_cast<size_t>(at) >= plan.outputs) continue;
        float* o = out + (static_cast<size_t>(at) - base) * 2 * W;
        V or_, oi;
        std::memcpy(&or_, o, sizeof or_);
        std::memcpy(&oi, o + W, sizeof oi);
        or_ += weight * zr;
        oi += weight * zi;
        std::memcpy(o, &or_, sizeof or_);
        std::memcpy(o + W, &oi, sizeof oi);
      }
    };
    // Four steps at a time: each entry of the table loaded once for the
    // four, and eight sums that do not wait on each other.
    size_t i = seg;
    for (; i + 4 <= end; i += 4) {
      const float* v = x + i * b;
      V r0 = {}, r1 = {}, r2 = {}, r3 = {}, i0 = {}, i1 = {}, i2 = {}, i3 = {};
      for (int k = 0; k < b; ++k) {
        V re, im;
        std::memcpy(&re, tr + k * W, sizeof re);
        std::memcpy(&im, ti + k * W, sizeof im);
        r0 += v[k] * re;
        i0 += v[k] * im;
        r1 += v[b + k] * re;
        i1 += v[b + k] * im;
        r2 += v[2 * b + k] * re;
        i2 += v[2 * b + k] * im;
        r3 += v[3 * b + k] * re;
        i3 += v[3 * b + k] * im;
      }
      finish(i, r0, i0);
      finish(i + 1, r1, i1);
      finish(i + 2, r2, i2);
      finish(i + 3, r3, i3);
    }
    for (; i < end; ++i) {
      const float* v = x + i * b;
      V ar = {}, ai = {};
      for (int k = 0; k < b; ++k) {
        V re, im;
        std::memcpy(&re, tr + k * W, sizeof re);
        std::memcpy(&im, ti + k * W, sizeof im);
        ar += v[k] * re;
        ai += v[k] * im;
      }
      finish(i, ar, ai);
    }
    // The next segment's first step reaches no coarse sample before its own.
    if (end < plan.steps && plan.stepAt[end] > 0) handOver(static_cast<size_t>(plan.stepAt[end]));
  }
  handOver(plan.outputs);
}

void BasebandPortable(const BasebandPlan& plan, const float* x, int chunk, float* out,
                      std::complex<float>* const* to) {
  BasebandBody<8>(plan, x, chunk, out, to);
}
#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2,fma"))) void BasebandAvx2(const BasebandPlan& plan, const float* x,
                                                      int chunk, float* out,
                                                      std::complex<float>* const* to) {
  BasebandBody<8>(plan, x, chunk, out, to);
}
__attribute__((target("avx512f,fma"))) void BasebandAvx512(const BasebandPlan& plan, const float* x,
                                                           int chunk, float* out,
                                                           std::complex<float>* const* to) {
  BasebandBody<16>(plan, x, chunk, out, to);
}
#endif

// Each carrier's coarse samples, one every `coarse` steps of `block`
// samples; sample j stands for the stretch centred on (j + 0.5) coarse
// samples from the start.
// Kept as float, in one block: three minutes of 200 carriers are 3.6
// million of them.
class Coarse {
 public:
  Coarse(size_t carriers, size_t samples)
      : carriers_(carriers), samples_(samples), data_(carriers * samples) {}
  size_t size() const { return carriers_; }
  bool empty() const { return carriers_ == 0; }
  std::span<const std::complex<float>> operator[](size_t c) const {
    return {data_.data() + c * samples_, samples_};
  }
  std::complex<float>* Carrier(size_t c) { return data_.data() + c * samples_; }

 private:
  size_t carriers_, samples_;
  HugeArray<std::complex<float>> data_;
};

Coarse Baseband(std::span<const float> x, int rate, const std::vector<double>& hz, int block,
                int coarse) {
  BasebandPlan plan;
  plan.block = block;
  plan.coarse = coarse;
  plan.steps = x.size() / static_cast<size_t>(block);
  plan.outputs = plan.steps / static_cast<size_t>(coarse);
  auto run = BasebandPortable;
#if defined(__x86_64__) && defined(__GNUC__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) run = BasebandAvx2;
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("fma")) {
    run = BasebandAvx512;
    plan.lanes = 16;
  }
#endif
  plan.stepAt.resize(plan.steps);
  plan.stepPart.resize(plan.steps);
  for (size_t i = 0; i < plan.steps; ++i) {
    const double u = (static_cast<double>(i) + 0.5) / coarse - 0.5;
    plan.stepAt[i] = static_cast<ptrdiff_t>(std::floor(u));
    plan.stepPart[i] = static_cast<float>(u - static_cast<double>(plan.stepAt[i]));
  }
  const int w = plan.lanes;
  plan.chunks = static_cast<int>((hz.size() + w - 1) / w);
  plan.omega.assign(static_cast<size_t>(plan.chunks) * w, 0.0);
  for (size_t c = 0; c < hz.size(); ++c) plan.omega[c] = 2 * M_PI * hz[c] / rate;
  plan.tableRe.resize(static_cast<size_t>(plan.chunks) * block * w);
  plan.tableIm.resize(plan.tableRe.size());
  for (int chunk = 0; chunk < plan.chunks; ++chunk)
    for (int k = 0; k < block; ++k)
      for (int l = 0; l < w; ++l) {
        const double omega = plan.omega[chunk * w + l];
        const size_t at = (static_cast<size_t>(chunk) * block + k) * w + l;
        plan.tableRe[at] = static_cast<float>(std::cos(omega * k));
        plan.tableIm[at] = static_cast<float>(-std::sin(omega * k));
      }
  // Each chunk is gathered a segment at a time in a small buffer of its
  // own, which stays in the cache, and handed to the carriers' rows.
  Coarse z(hz.size(), plan.outputs);
  OnEveryCoreEach(plan.chunks, [&](int chunk, int) {
    std::vector<float> out(SegmentRoom(coarse) * 2 * w);
    std::array<std::complex<float>*, 16> rows{};
    for (int l = 0; l < w; ++l)
      if (const size_t c = static_cast<size_t>(chunk) * w + l; c < hz.size())
        rows[l] = z.Carrier(c);
    run(plan, x.data(), chunk, out.data(), rows.data());
  });
  return z;
}

// Three running means, a carrier spacing long, two thirds and half of it,
// one after the other: what is left of a carrier's neighbours (a spacing
// away, give or take a hertz) falls on their zeros, the carriers further
// off that the coarse samples fold in are cut 50 dB, and a row's glide
// passes. Each mean as its few weights (sample m covers m..m + 1, the mean
// of a length centred on the sample's centre), the samples beyond the ends
// taken for silence; the real and imaginary parts side by side.
// to[j] = the sum of w[k] from[j + 2k]: a carrier's samples, real and
// imaginary side by side, weighed. Eight at a time, spelled out: the
// compiler leaves such a loop scalar at the usual optimisation.
[[gnu::always_inline]] inline void MeanPassBody(const float* from, float* to, size_t n,
                                                const float* w, size_t taps) {
  using V = FloatVec<8>::V;
  size_t j = 0;
  for (; j + 8 <= n; j += 8) {
    V sum = {};
    for (size_t k = 0; k < taps; ++k) {
      V f;
      std::memcpy(&f, from + 2 * k + j, sizeof f);
      sum += w[k] * f;
    }
    std::memcpy(to + j, &sum, sizeof sum);
  }
  for (; j < n; ++j) {
    float sum = 0;
    for (size_t k = 0; k < taps; ++k) sum += w[k] * from[2 * k + j];
    to[j] = sum;
  }
}
void MeanPassPortable(const float* from, float* to, size_t n, const float* w, size_t taps) {
  MeanPassBody(from, to, n, w, taps);
}
#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2,fma"))) void MeanPassAvx2(const float* from, float* to, size_t n,
                                                      const float* w, size_t taps) {
  MeanPassBody(from, to, n, w, taps);
}
#endif
decltype(&MeanPassPortable) MeanPassPicked() {
#if defined(__x86_64__) && defined(__GNUC__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return MeanPassAvx2;
#endif
  return MeanPassPortable;
}

// a[m] = |v[m]|, v's real and imaginary parts side by side; eight at a
// time where the processor has the vectors (a square root each is the
// costliest step of the row search's first look).
#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2,fma"))) void MagnitudesAvx2(const float* v, float* a, size_t n) {
  size_t m = 0;
  for (; m + 8 <= n; m += 8) {
    const __m256 p = _mm256_loadu_ps(v + 2 * m), q = _mm256_loadu_ps(v + 2 * m + 8);
    const __m256 pp = _mm256_mul_ps(p, p), qq = _mm256_mul_ps(q, q);
    // The squares' pairs summed come out as m0 m1 m4 m5 m2 m3 m6 m7: the
    // middle pairs swapped back.
    const __m256 sums = _mm256_hadd_ps(pp, qq);
    const __m256 ordered =
        _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(sums), 0b11011000));
    _mm256_storeu_ps(a + m, _mm256_sqrt_ps(ordered));
  }
  for (; m < n; ++m) a[m] = std::sqrt(v[2 * m] * v[2 * m] + v[2 * m + 1] * v[2 * m + 1]);
}
#endif
void MagnitudesPortable(const float* v, float* a, size_t n) {
  for (size_t m = 0; m < n; ++m)
    a[m] = std::sqrt(v[2 * m] * v[2 * m] + v[2 * m + 1] * v[2 * m + 1]);
}
decltype(&MagnitudesPortable) MagnitudesPicked() {
#if defined(__x86_64__) && defined(__GNUC__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return MagnitudesAvx2;
#endif
  return MagnitudesPortable;
}

class Smoother {
 public:
  Smoother(double whole, size_t samples) : samples_(samples) {
    for (const double part : {1.0, 1 / 1.5, 0.5}) {
      const double length = whole * part, low = 0.5 - length / 2, high = 0.5 + length / 2;
      Mean mean;
      mean.lo = static_cast<int>(std::floor(low));
      for (int i = mean.lo; i <= static_cast<int>(std::floor(high)); ++i)
        mean.weights.push_back(static_cast<float>(
            (std::min<double>(i + 1, high) - std::max<double>(i, low)) / length));
      pad_ = std::max({pad_, -mean.lo, mean.lo + static_cast<int>(mean.weights.size())});
      means_.push_back(std::move(mean));
    }
    // The parts beyond the ends stay silent.
    one_.assign(2 * (samples + 2 * static_cast<size_t>(pad_)), 0.0f);
    two_ = one_;
  }

  // Into `a`, the magnitude of the smoothed samples.
  void Magnitudes(std::span<const std::complex<float>> z, std::vector<float>& a) {
    Smooth(z);
    a.resize(samples_);
    magnitudes_(one_.data() + 2 * static_cast<size_t>(pad_), a.data(), samples_);
  }

  // The smoothed samples themselves.
  void Smooth(std::span<const std::complex<float>> z, std::complex<float>* out) {
    Smooth(z);
    std::copy_n(one_.data() + 2 * static_cast<size_t>(pad_), 2 * samples_,
                reinterpret_cast<float*>(out));
  }

 private:
  void Smooth(std::span<const std::complex<float>> z) {
    const size_t n = 2 * samples_, pad = 2 * static_cast<size_t>(pad_);
    std::memcpy(one_.data() + pad, z.data(), n * sizeof(float));
    for (const Mean& mean : means_) {
      pass_(one_.data() + pad + 2 * mean.lo, two_.data() + pad, n, mean.weights.data(),
            mean.weights.size());
      one_.swap(two_);
    }
  }
  struct Mean {
    int lo = 0;  // the first sample it weighs, from its own
    std::vector<float> weights;
  };
  size_t samples_;
  int pad_ = 0;
  std::vector<Mean> means_;
  decltype(&MeanPassPortable) pass_ = MeanPassPicked();
  decltype(&MagnitudesPortable) magnitudes_ = MagnitudesPicked();
  std::vector<float> one_, two_;
};

// The sums of a carrier's samples m (from <= m < to) and of them weighed by
// w, real and imaginary parts side by side in both; into sums (the plain
// real and imaginary, the weighed ones). Two samples a vector, two vectors
// a step: one sum would wait on its own additions. Returns where the vectors
// stopped; the rest is the caller's.
[[gnu::always_inline]] inline size_t RowSumsBody(const float* v, const double* w, size_t m,
                                                 size_t to, double* sums) {
  using F = FloatVec<4>::V;
  typedef double D __attribute__((vector_size(4 * sizeof(double))));
  D a0 = {}, a1 = {}, b0 = {}, b1 = {};
  for (; m + 4 <= to; m += 4) {
    F f0, f1;
    D w0, w1;
    std::memcpy(&f0, v + 2 * m, sizeof f0);
    std::memcpy(&f1, v + 2 * m + 4, sizeof f1);
    std::memcpy(&w0, w + 2 * m, sizeof w0);
    std::memcpy(&w1, w + 2 * m + 4, sizeof w1);
    const D d0 = __builtin_convertvector(f0, D), d1 = __builtin_convertvector(f1, D);
    a0 += d0;
    a1 += d1;
    b0 += w0 * d0;
    b1 += w1 * d1;
  }
  const D a = a0 + a1, b = b0 + b1;
  sums[0] = a[0] + a[2];
  sums[1] = a[1] + a[3];
  sums[2] = b[0] + b[2];
  sums[3] = b[1] + b[3];
  return m;
}
size_t RowSumsPortable(const float* v, const double* w, size_t m, size_t to, double* sums) {
  return RowSumsBody(v, w, m, to, sums);
}
#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2,fma"))) size_t RowSumsAvx2(const float* v, const double* w, size_t m,
                                                       size_t to, double* sums) {
  return RowSumsBody(v, w, m, to, sums);
}
#endif
decltype(&RowSumsPortable) RowSumsPicked() {
#if defined(__x86_64__) && defined(__GNUC__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return RowSumsAvx2;
#endif
  return RowSumsPortable;
}

// The crossfade model of one arrangement of rows over a run of blocks
// (block m spans m..m+1): each carrier's amplitude is its level at a row's
// start and glides along the raised cosine to the next row's, the last to
// silence. A least-squares fit of the levels to a carrier's blocks; the
// matrix is the same for every carrier, so it is factored once.
class CrossfadeFit {
 public:
  CrossfadeFit(size_t blocks, double rowBlocks, double start, int rows)
      : rows_(rows),
        rowOf_(blocks, -1),
        fadeOf_(blocks, 0.0),
        diag_(rows, 1e-9),
        upper_(rows, 0.0),
        rowStart_(rows, 0),
        rowEnd_(rows, 0) {
    for (size_t m = 0; m < blocks; ++m) {
      const double t = (m + 0.5 - start) / rowBlocks;
      if (t < 0) continue;
      const int p = static_cast<int>(t);
      if (p >= rows) break;
      // The fade moves in hundredths of a row, as the synthesis' table.
      static const std::array<double, 100> Fade = [] {
        std::array<double, 100> f{};
        for (int i = 0; i < 100; ++i) f[i] = 0.5 - 0.5 * std::cos(M_PI * i / 100);
        return f;
      }();
      const double w = Fade[std::min(99, static_cast<int>((t - p) * 100))];
      rowOf_[m] = p;
      fadeOf_[m] = w;
      diag_[p] += (1 - w) * (1 - w);
      if (p + 1 < rows) {
        upper_[p] += (1 - w) * w;
        diag_[p + 1] += w * w;
      }
    }
    fadeTwice_.resize(2 * blocks);
    for (size_t m = 0; m < blocks; ++m) fadeTwice_[2 * m] = fadeTwice_[2 * m + 1] = fadeOf_[m];
    // The blocks of each row, in order.
    for (size_t m = 0; m < blocks; ++m) {
      const int p = rowOf_[m];
      if (p < 0) continue;
      if (rowEnd_[p] == 0) rowStart_[p] = m;
      rowEnd_[p] = m + 1;
    }
    factor_.resize(static_cast<size_t>(rows));
    pivot_.resize(static_cast<size_t>(rows));
    pivot_[0] = diag_[0];
    for (int p = 1; p < rows; ++p) {
      factor_[p] = upper_[p - 1] / pivot_[p - 1];
      pivot_[p] = diag_[p] - factor_[p] * upper_[p - 1];
    }
  }

  // The levels of a carrier (complex: its phase is in them) into `x`; the
  // energy the fit explains.
  double Solve(std::span<const std::complex<float>> z, std::vector<Complex>& x,
               std::vector<Complex>* sums = nullptr) const {
    x.assign(static_cast<size_t>(rows_), Complex{});
    // Row by row: sum v and w v; (1 - w) v goes to the row, w v to the next.
    const auto* v = reinterpret_cast<const float*>(z.data());
    for (int p = 0; p < rows_; ++p) {
      const size_t to = std::min(rowEnd_[p], z.size());
      double sums[4];
      size_t m = rowSums_(v, fadeTwice_.data(), rowStart_[p], to, sums);
      double ar = sums[0], ai = sums[1], br = sums[2], bi = sums[3];
      for (; m < to; ++m) {
        const double w = fadeOf_[m], re = z[m].real(), im = z[m].imag();
        ar += re;
        ai += im;
        br += w * re;
        bi += w * im;
      }
      x[p] += Complex(ar - br, ai - bi);
      if (p + 1 < rows_) x[p + 1] += Complex(br, bi);
    }
    const std::vector<Complex> b = x;
    if (sums) *sums = b;
    for (int p = 1; p < rows_; ++p) x[p] -= factor_[p] * x[p - 1];
    x[rows_ - 1] /= pivot_[rows_ - 1];
    for (int p = rows_ - 2; p >= 0; --p) x[p] = (x[p] - upper_[p] * x[p + 1]) / pivot_[p];
    double explained = 0;
    for (int p = 0; p < rows_; ++p) explained += (std::conj(x[p]) * b[p]).real();
    return explained;
  }

  // The same, the levels held to the carrier's own phase (turning a little
  // from row to row, by what is left of an error in its frequency), as
  // they are: a row then fits half as much of the noise.
  double SolveAlongPhase(std::span<const std::complex<float>> z, std::vector<Complex>& x,
                         std::vector<Complex>& b) const {
    Solve(z, x, &b);
    Complex turn = 0;
    for (int p = 1; p < rows_; ++p) turn += x[p] * std::conj(x[p - 1]);
    const Complex perRow = std::abs(turn) > 0 ? turn / std::abs(turn) : Complex{1};
    Complex undo = 1, sum = 0;
    for (int p = 0; p < rows_; ++p, undo /= perRow) sum += x[p] * undo;
    Complex u = std::abs(sum) > 0 ? std::conj(sum / std::abs(sum)) : Complex{1};
    double explained = 0;
    for (int p = 0; p < rows_; ++p, u /= perRow) explained += (b[p] * u).real() * (x[p] * u).real();
    return explained;
  }

 private:
  int rows_;
  std::vector<int> rowOf_;
  std::vector<double> fadeOf_;
  std::vector<double> fadeTwice_;  // each block's twice, for its real and imaginary parts
  decltype(&RowSumsPortable) rowSums_ = RowSumsPicked();
  std::vector<double> diag_, upper_, factor_, pivot_;
  std::vector<size_t> rowStart_, rowEnd_;
};

struct Rhythm {
  double rowBlocks = 0;   // a row's length in coarse samples
  double startBlock = 0;  // where the first row starts
  int rows = 0;
  std::vector<size_t> changing;  // the carriers that change most
  bool sure = true;              // false: the model chose among row counts within the noise
};

// The rows. Every carrier's amplitude glides within a row along a raised
// cosine and is still at the joins, so the summed squared changes swell
// and fall once a row as sin^2 does: a line at the row rate and none at
// its multiples (sin^2 has no harmonics) nor at half of it. The row is the
// sharpest such line (with the duration known, among the preset's row
// lengths for it); its phase places the rows, and the crossfade model
// then places them finer, by what it explains of the most changing
// carriers.
Rhythm FindRows(const Coarse& z, double blockRate, double spacingHz, double cutoffHz,
                double noisePerBlock, const RecoverSettings& set) {
  const size_t blocks = z.empty() ? 0 : z[0].size();
  if (blocks < 8) throw std::runtime_error("no rows of a picture found in it");
  // energy: of the smoothed carriers; raw: of the samples themselves, whose
  // steps are sharp.
  std::vector<double> change(blocks, 0.0), energy(blocks, 0.0), raw(blocks, 0.0);
  std::vector<std::pair<double, size_t>> changing;  // (variance, carrier)
  const double length = std::max(1.0, blockRate / spacingHz);
  std::mutex lock;
  OnEveryCore(static_cast<int>(z.size()), [&](int from, int to) {
    std::vector<double> ownChange(blocks, 0.0), ownEnergy(blocks, 0.0), ownRaw(blocks, 0.0);
    std::vector<float> a(blocks);
    std::vector<std::pair<double, size_t>> ownChanging;
    Smoother smoother(length, blocks);
    for (auto c = static_cast<size_t>(from); c < static_cast<size_t>(to); ++c) {
      smoother.Magnitudes(z[c], a);
      for (size_t m = 0; m < blocks; ++m) ownRaw[m] += std::norm(z[c][m]);
      double mean = 0, square = 0;
      for (size_t m = 1; m + 1 < blocks; ++m) {
        const double d = static_cast<double>(a[m + 1]) - a[m - 1], here = a[m];
        ownChange[m] += d * d;
        ownEnergy[m] += here * here;
        mean += here;
        square += here * here;
      }
      mean /= static_cast<double>(blocks);
      ownChanging.push_back({square / static_cast<double>(blocks) - mean * mean, c});
    }
    const std::lock_guard hold(lock);
    for (size_t m = 0; m < blocks; ++m) {
      change[m] += ownChange[m];
      energy[m] += ownEnergy[m];
      raw[m] += ownRaw[m];
    }
    changing.insert(changing.end(), ownChanging.begin(), ownChanging.end());
  });
  // Where the sound is: the first to the last block with carriers in it.
  // The noise's share of the smoothed carriers, from an impulse.
  const double strongest = *std::max_element(energy.begin(), energy.end());
  double noiseEnergy = 0;
  {
    Smoother probe(length, 64);
    std::vector<std::complex<float>> impulse(64), out(64);
    impulse[32] = 1;
    probe.Smooth(impulse, out.data());
    for (const std::complex<float> v : out) noiseEnergy += std::norm(v);
    noiseEnergy *= noisePerBlock * static_cast<double>(z.size());
  }
  size_t first = 0, last = blocks;
  const auto extent = [&](double lit) {
    first = 0;
    last = blocks;
    while (first < blocks && energy[first] < lit) ++first;
    while (last > first && energy[last - 1] < lit) --last;
    const double seconds = (last - first) / blockRate;
    return std::abs(seconds - std::round(seconds)) < 0.2;
  };
  // Our sounds last whole seconds: in noise, their ends are where the
  // carriers rise above it.
  if (!extent(strongest * 1e-3) && !set.durationS)
    if (!extent(std::max(strongest * 1e-3, 2.5 * noiseEnergy))) extent(strongest * 1e-3);
  std::vector<double> energySums(blocks + 1, 0.0);
  for (size_t m = 0; m < blocks; ++m) energySums[m + 1] = energySums[m] + energy[m];

  // Over the sound only, tapered (Hann): the steps at its ends and the
  // picture's slow changes would otherwise leak over every row rate.
  const double mean = std::accumulate(change.begin() + static_cast<ptrdiff_t>(first),
                                      change.begin() + static_cast<ptrdiff_t>(last), 0.0) /
                      static_cast<double>(std::max<size_t>(last - first, 1));
  for (size_t m = 0; m < blocks; ++m)
    change[m] = m < first || m >= last
                    ? 0.0
                    : (change[m] - mean) *
                          (0.5 - 0.5 * std::cos(2 * M_PI * (m - first + 0.5) / (last - first)));
  // The changes' component at a period (in blocks), each block at its centre.
  // (Goertzel's recurrence: one product a block.)
  const auto component = [&](double periodBlocks) {
    const double w = 2 * M_PI / periodBlocks, k = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (size_t m = first; m < last; ++m) {
      const double s0 = change[m] + k * s1 - s2;
      s2 = s1;
      s1 = s0;
    }
    // The sum of change[m] e^{-iw(m + 0.5)} over the sound.
    const Complex y = s1 - std::polar(1.0, -w) * s2;
    return y * std::polar(1.0, -w * (static_cast<double>(last) - 0.5));
  };
  // The changes' spectrum, whitened: a line against the mean of the bins
  // around it, so the picture's own slow changes, strong but spread, do not
  // pass for a rhythm.
  const int n = static_cast<int>(std::bit_ceil(blocks * 4));
  RealFft fft(n);
  std::vector<double> padded(static_cast<size_t>(n), 0.0), power(static_cast<size_t>(n / 2 + 1));
  std::copy(change.begin(), change.end(), padded.begin());
  fft.Power(padded, 0, power);
  std::vector<double> sums(power.size() + 1, 0.0);
  for (size_t k = 0; k < power.size(); ++k) sums[k + 1] = sums[k] + power[k];
  // The floor around a period: the bins a little off its line, on both sides.
  const auto floorAt = [&](double periodBlocks) {
    const double bin = n / periodBlocks;
    const int reach = std::max(48, static_cast<int>(bin / 10));
    const int k = static_cast<int>(std::lround(bin));
    const int lo = std::max(1, k - reach),
              hi = std::min(static_cast<int>(power.size()) - 1, k + reach);
    // The bins of the line itself: the taper's main lobe, the transform
    // padded four times.
    const int near = static_cast<int>(std::ceil(12.0 * n / (4.0 * (last - first))));
    double around = 0;
    int count = 0;
    if (k - near > lo) around += sums[k - near] - sums[lo], count += k - near - lo;
    if (hi > k + near) around += sums[hi + 1] - sums[k + near + 1], count += hi - k - near;
    return count > 0 ? around / count : 0.0;
  };
  // The line read off the padded transform (its bins a quarter of the
  // line's width apart), against the floor.
  const auto sharpness = [&](double periodBlocks) {
    const double floor = floorAt(periodBlocks);
    const int k = static_cast<int>(std::lround(n / periodBlocks));
    if (floor <= 0 || k < 1 || k + 1 >= static_cast<int>(power.size())) return 0.0;
    return std::max({power[k - 1], power[k], power[k + 1]}) / floor;
  };

  // Rows much faster than the cutoff cannot be told.
  const double fastest = 0.75 * blockRate / cutoffHz;
  // Our sounds last whole seconds: a sound that does is taken for one.
  std::optional<int32_t> duration = set.durationS;
  if (const double seconds = (last - first) / blockRate;
      !duration && std::abs(seconds - std::round(seconds)) < 0.2 && std::round(seconds) >= 1 &&
      std::round(seconds) <= RangeOf(Param::Duration).max)
    duration = static_cast<int32_t>(std::round(seconds));

  Rhythm best;
  // (rows, period, sharpness) of the preset's row lengths for the duration
  std::vector<std::tuple<int, double, double>> candidates;
  if (duration) {
    // The preset's row lengths (whole samples of it) for the duration.
    double sharpest = -1;
    for (int rows = set.rows.value_or(1); rows <= set.rows.value_or(MaxRows); ++rows) {
      const double period =
          static_cast<double>(*duration * SampleRate / rows) / PresetRate * blockRate;
      // A line needs a few rows to stand out from the picture's slow changes.
      if (!set.rows && (period < fastest || period > (last - first) / 4.0)) continue;
      if (rows * period > blocks + period / 2) continue;
      const double s = set.rows ? 1.0 : sharpness(period);
      candidates.push_back({rows, period, s});
      if (s > sharpest) {
        sharpest = s;
        best.rowBlocks = period;
        best.rows = rows;
      }
    }
  } else if (set.rows) {
    best.rows = *set.rows;
    best.rowBlocks = (last - first) / static_cast<double>(*set.rows);
  } else {
    // The sharpest line, then the strongest component near it.
    double sharpest = -1;
    std::vector<std::pair<int, double>> lines;  // (bin, sharpness)
    for (int k = 8; k < n / 2; ++k) {
      const double period = n / static_cast<double>(k);
      if (period < fastest || period > (last - first) / 4.0) continue;
      const double floor = floorAt(period);
      const double s = floor > 0 ? power[k] / floor : 0.0;
      lines.push_back({k, s});
      if (s > sharpest) {
        sharpest = s;
        best.rowBlocks = period;
      }
    }
    // Taken on trust only where it stands well above every line but its
    // own neighbours (two percent either way), for rows our sounds can have.
    const double bestBin = n / best.rowBlocks;
    double rival = 0;
    for (const auto& [k, s] : lines)
      if (std::abs(k - bestBin) > 0.02 * bestBin + 4) rival = std::max(rival, s);
    best.sure = sharpest >= 3 * rival;
    const double coarsePeriod = best.rowBlocks;
    double strongestPart = 0;
    // No line at all (nothing changes in the sound's stretch).
    if (sharpest <= 0) throw std::runtime_error("no rows of a picture found in it");
    for (double p = coarsePeriod * 0.99; p <= coarsePeriod * 1.01; p *= 1.0002)
      if (const double s = std::abs(component(p)); s > strongestPart) {
        strongestPart = s;
        best.rowBlocks = p;
      }
    best.rows = std::max(1, static_cast<int>(std::lround((last - first) / best.rowBlocks)));
    if (best.rows > MaxRows) best.sure = false;
  }
  if (best.rows < 1 || best.rowBlocks <= 0)
    throw std::runtime_error("no rows of a picture found in it");

  // The phase of the line places the joins, where the changes are least;
  // of those, the one nearest where the sound (with the duration, the
  // stretch of its length with the most in it) starts.
  // With the duration, the stretch of a candidate's length with the most in
  // it; else where the sound starts.
  const auto roughStart = [&](double period, int rows) {
    double rough = static_cast<double>(first);
    if (!duration) return rough;
    const double span = rows * period;
    double most = -1;
    for (double at = 0; at + span <= blocks + period / 2; at += period / 4) {
      const auto a = static_cast<size_t>(at);
      const auto b = std::min(blocks, static_cast<size_t>(at + span));
      if (energySums[b] - energySums[a] > most) {
        most = energySums[b] - energySums[a];
        rough = at;
      }
    }
    return rough;
  };
  const double rough = roughStart(best.rowBlocks, best.rows);
  {
    const double period = best.rowBlocks;
    const double joins = -std::arg(-component(period)) / (2 * M_PI) * period;
    best.startBlock = joins + period * std::round((rough - joins) / period);
  }

  std::sort(changing.rbegin(), changing.rend());
  std::vector<size_t> order;
  for (const auto& [variance, c] : changing) order.push_back(c);
  changing.resize(std::min<size_t>(changing.size(), 24));
  for (const auto& [variance, c] : changing) best.changing.push_back(c);
  std::vector<Complex> x;
  // The sound starts with its first row: where the stretch of its
  // duration holds the most (of stretches that hold as much, as where the
  // sound runs on past the recording's end, the last), then at the
  // sharpest rise near there. Looking for the start again for each row
  // count would let the wrong ones fit the noise better.
  double onset = 0;
  if (duration) {
    std::vector<double> rawSums(blocks + 1, 0.0);
    for (size_t m = 0; m < blocks; ++m) rawSums[m + 1] = rawSums[m] + raw[m];
    const auto sum = [&](ptrdiff_t a, ptrdiff_t b) {
      const auto clip = [&](ptrdiff_t v) {
        return static_cast<size_t>(std::clamp<ptrdiff_t>(v, 0, static_cast<ptrdiff_t>(blocks)));
      };
      return rawSums[clip(b)] - rawSums[clip(a)];
    };
    const auto span = static_cast<ptrdiff_t>(std::lround(*duration * blockRate));
    const auto n = static_cast<ptrdiff_t>(blocks);
    double most = -1;
    ptrdiff_t rough = 0;
    for (ptrdiff_t at = 0; at == 0 || at + span <= n + span / 50; ++at)
      if (const double e = sum(at, at + span); e >= most * (1 - 1e-9)) {
        if (e > most) most = e;
        rough = at;
      }
    double rise = -1e300;
    for (ptrdiff_t at = std::max<ptrdiff_t>(0, rough - 10); at <= std::min(n - 1, rough + 10); ++at)
      if (const double r = sum(at, at + 5) - sum(at - 5, at); r > rise) {
        rise = r;
        onset = static_cast<double>(at);
      }
  }
  // The line's phase puts the joins, and the first row starts where the
  // sound does: a line of the picture's own slow changes (a second and
  // more) seldom puts them there.
  const bool inPhase = [&] {
    if (!duration) return true;
    const double period = best.rowBlocks;
    const double joins = -std::arg(-component(period)) / (2 * M_PI) * period;
    return std::abs(std::remainder(joins - onset, period)) <= period / 8;
  }();
  // A line that does not stand well above every other but its neighbours
  // (a picture of slow changes in noise), or that is out of step with the
  // sound's start, is not taken on trust: each row
  // length is laid over the carriers as the crossfade model, its first row
  // where the sound starts, and the one that explains the most, less what
  // its rows would explain of noise alone, wins. Unless the line agrees,
  // the rows are then a guess: the model's margins between row counts are
  // within the noise there.
  double rival = 0;
  for (const auto& [rows, period, s] : candidates)
    if (std::abs(rows - best.rows) > 2) rival = std::max(rival, s);
  if (!set.rows && candidates.size() > 1 &&
      (!inPhase || std::get<2>(*std::max_element(candidates.begin(), candidates.end(),
                                                 [](const auto& a, const auto& b) {
                                                   return std::get<2>(a) < std::get<2>(b);
                                                 })) < 3 * rival)) {
    best.sure = false;
    const int sharpest = inPhase ? best.rows : -1;
    // Where the carriers stand far above the noise (20 dB), the levels are
    // held to each carrier's phase: free, a model of many short rows takes
    // in a little of the neighbours' beats, and wins. In noise the phase
    // found wanders, and the free fit does better.
    std::vector<double> body(energy.begin() + static_cast<ptrdiff_t>(first),
                             energy.begin() + static_cast<ptrdiff_t>(last));
    const bool clean = Median(body) > 100 * noiseEnergy;
    std::vector<Complex> sums;
    const auto score = [&](double period, double start, int rows, size_t carriers) {
      const CrossfadeFit fit(blocks, period, start, rows);
      double explained = 0;
      if (clean) {
        for (size_t i = 0; i < carriers; ++i)
          explained += fit.SolveAlongPhase(z[order[i]], x, sums);
        return explained - 0.5 * rows * noisePerBlock * static_cast<double>(carriers);
      }
      for (size_t i = 0; i < carriers; ++i) explained += fit.Solve(z[order[i]], x);
      return explained - rows * noisePerBlock * static_cast<double>(carriers);
    };
    // A first look with the most changing carriers keeps the likeliest;
    // they are then weighed with every carrier, placed to a sixteenth of
    // a row.
    std::vector<std::tuple<double, int, double>> ranked;  // (score, rows, period)
    for (const auto& [rows, period, s] : candidates)
      ranked.push_back(
          {score(period, onset, rows, std::min<size_t>(order.size(), 24)), rows, period});
    std::sort(ranked.rbegin(), ranked.rend());
    ranked.resize(std::min<size_t>(ranked.size(), 12));
    double bestScore = -1e300;
    std::vector<std::pair<int, double>> weighed;  // (rows, score)
    for (const auto& [look, rows, period] : ranked) {
      double own = -1e300;
      for (int step = -1; step <= 1; ++step) {
        const double e = score(period, onset + step * period / 16, rows, order.size());
        own = std::max(own, e);
        if (e > bestScore) {
          bestScore = e;
          best.rows = rows;
          best.rowBlocks = period;
          best.startBlock = onset + step * period / 16;
        }
      }
      weighed.push_back({rows, own});
    }
    double runnerUp = -1e300;
    for (const auto& [rows, e] : weighed)
      if (std::abs(rows - best.rows) > 2) runnerUp = std::max(runnerUp, e);
    // Sure again where the line and the model agree, clearly, on a row
    // count short of the fastest allowed: there the carriers' beats, which
    // a model of many short rows explains a little of, favour it.
    int fastest = 0;
    for (const auto& [rows, period, s] : candidates) fastest = std::max(fastest, rows);
    best.sure = best.rows == sharpest && (best.rows < fastest || fastest == MaxRows) &&
                bestScore - runnerUp > noisePerBlock * static_cast<double>(order.size());
  }
  // What the model explains of the most changing carriers with the rows
  // starting at each of a few places: the fits' carriers all shared among
  // the cores at once (each core with its own buffer), then summed in
  // order, the same sums as one by one.
  const size_t changes = best.changing.size();
  std::vector<std::vector<Complex>> buffers(
      static_cast<size_t>(CoresFor(static_cast<int>(7 * changes))));
  const auto explainedAt = [&](std::span<const double> starts) {
    std::vector<CrossfadeFit> fits;
    fits.reserve(starts.size());
    for (const double start : starts) fits.emplace_back(blocks, best.rowBlocks, start, best.rows);
    std::vector<double> each(starts.size() * changes);
    OnEveryCoreEach(static_cast<int>(each.size()), [&](int part, int core) {
      const auto at = static_cast<size_t>(part);
      each[at] = fits[at / changes].Solve(z[best.changing[at % changes]],
                                          buffers[static_cast<size_t>(core)]);
    });
    std::vector<double> explained(starts.size(), 0.0);
    for (size_t i = 0; i < starts.size(); ++i)
      for (size_t c = 0; c < changes; ++c) explained[i] += each[i * changes + c];
    return explained;
  };
  // Finer, by the model: within a sixteenth of a row to a fiftieth (those
  // seven at once), then by halving steps.
  const double period = best.rowBlocks;
  const double found = best.startBlock;
  std::vector<double> starts{found};
  for (int step = -3; step <= 3; ++step)
    if (step != 0) starts.push_back(found + step * period / 50);
  const std::vector<double> near = explainedAt(starts);
  double at = found, here = near[0];
  for (size_t i = 1; i < starts.size(); ++i)
    if (near[i] > here) {
      here = near[i];
      at = starts[i];
    }
  for (double step = period / 100; step >= 0.05; step /= 2)
    for (const double to : {at - step, at + step})
      if (const double e = explainedAt(std::array{to})[0]; e > here) {
        here = e;
        at = to;
        break;
      }
  best.startBlock = at;
  return best;
}

}  // namespace

std::string TooLongToRecover(double seconds) {
  char text[200];
  std::snprintf(text, sizeof text,
                "it is %.0f s long, and a picture is looked for in %.0f s at most", seconds,
                MaxRecoverSeconds);
  return text;
}

RecoveredPicture RecoverPicture(std::span<const float> x, int rate, const RecoverSettings& set) {
  if (x.size() < static_cast<size_t>(rate) / 10)
    throw std::runtime_error("the recording is too short to hold a picture");
  if (static_cast<double>(x.size()) / rate > MaxRecoverSeconds + 0.5)
    throw std::runtime_error(TooLongToRecover(static_cast<double>(x.size()) / rate));
  const FineSpectrum spectrum = Spectrum(x, rate);
  RecoveredPicture pic;
  const bool given = set.centerHz || set.bandwidthHz || set.deltaF;
  pic.carrierHz = given ? CarriersOfSettings(spectrum, set, pic.offsetHz) : CarriersFound(spectrum);

  // Steps of about two milliseconds, gathered into coarse samples of about
  // ten: a row of a tenth of a second (the shortest the carriers' spacing
  // lets the rows be told by) spans ten of them. Rows given shorter than
  // that get finer ones.
  const int block = std::max(1, rate / 500);
  int coarse = 5;
  if (set.rows && set.durationS)
    coarse = std::clamp(
        static_cast<int>(static_cast<double>(*set.durationS) / *set.rows * rate / block / 16), 1,
        5);
  const double blockRate = static_cast<double>(rate) / block / coarse;
  const auto z = Baseband(x, rate, pic.carrierHz, block, coarse);
  std::vector<double> gaps;
  for (size_t i = 1; i < pic.carrierHz.size(); ++i)
    gaps.push_back(pic.carrierHz[i] - pic.carrierHz[i - 1]);
  const double spacing = std::max(Median(gaps), 3.0);
  const double cutoff = 0.7 * (spacing - FractionHz);
  const double seconds = static_cast<double>(x.size()) / rate;
  const auto tooShort = [&] {
    char text[160];
    std::snprintf(text, sizeof text,
                  "no rows of a picture found in it: it is %.1f s long, shorter than the %d s "
                  "given as its duration",
                  seconds, static_cast<int>(*set.durationS));
    return std::runtime_error(text);
  };
  Rhythm rhythm;
  try {
    rhythm =
        FindRows(z, blockRate, spacing, cutoff, spectrum.NoisePerSample() * block * coarse, set);
  } catch (const std::runtime_error&) {
    // A duration longer than the recording leaves no row length to fit.
    if (set.durationS && seconds < *set.durationS) throw tooShort();
    throw;
  }
  const int rows = rhythm.rows;
  pic.samplesPerRow = rhythm.rowBlocks * block * coarse;
  pic.startSeconds = rhythm.startBlock * block * coarse / rate;
  pic.rowsSure = rhythm.sure;
  // Our sounds start with their first row: rows laid from before the
  // recording's start are the rhythm of something else.
  if (pic.startSeconds < -0.25 * pic.samplesPerRow / rate) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "no picture found in it: its rows would start %.3f s before the recording does",
                  -pic.startSeconds);
    throw std::runtime_error(text);
  }

  // Each level is its carrier's amplitude at its row's start, fitted to
  // the two rows it glides through.
  const CrossfadeFit fit(z[0].size(), rhythm.rowBlocks, rhythm.startBlock, rows);
  const int width = static_cast<int>(pic.carrierHz.size());
  std::vector<double> level(static_cast<size_t>(width) * rows, 0.0);
  // The carriers one by one, shared among the cores.
  OnEveryCoreEach(width, [&](int col, int) {
    std::vector<Complex> b;
    fit.Solve(z[static_cast<size_t>(col)], b);
    // The carrier's phase runs on unbroken; what is left of a frequency
    // error turns it a little from row to row: undo that, then take each
    // level along the carrier's phase.
    Complex turn = 0;
    for (int p = 1; p < rows; ++p) turn += b[p] * std::conj(b[p - 1]);
    const Complex perRow = std::abs(turn) > 0 ? turn / std::abs(turn) : Complex{1};
    Complex undo = 1, sum = 0;
    for (int p = 0; p < rows; ++p, undo /= perRow) {
      b[p] *= undo;
      sum += b[p];
    }
    const Complex phase = std::abs(sum) > 0 ? std::conj(sum / std::abs(sum)) : Complex{1};
    for (int p = 0; p < rows; ++p)
      level[static_cast<size_t>(p) * width + col] = std::max(0.0, (b[p] * phase).real());
  });
  const double top = *std::max_element(level.begin(), level.end());
  pic.width = width;
  pic.height = rows;
  pic.grey.resize(level.size());
  // The bottom row is played first.
  for (int p = 0; p < rows; ++p)
    for (int col = 0; col < width; ++col) {
      const double v = top > 0 ? level[static_cast<size_t>(p) * width + col] / top * 255 : 0;
      const int x = set.lsb ? width - 1 - col : col;
      pic.grey[static_cast<size_t>(rows - 1 - p) * width + x] =
          static_cast<uint8_t>(std::lround(v));
    }
  return pic;
}

}  // namespace tessaro::waterfall
