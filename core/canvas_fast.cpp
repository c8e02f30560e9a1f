// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/canvas_fast.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <complex>
#include <cstring>
#include <memory>
#include <mutex>
#include <numbers>
#include <stdexcept>
#include <vector>

#include "core/vectors.h"

namespace tessaro {

namespace {

constexpr double Pi = std::numbers::pi;

// The kernel: exp(Beta (sqrt(1 - (2u / Width)^2) - 1)) over Width bins. With
// a spectrum at least twice as fine as the stretch needs, this width and
// shape leave errors near 1e-11 of the tones' sizes (1 LSB of a 16-bit
// sample is 3e-5).
constexpr int Width = 12;
constexpr double Beta = 2.30 * Width;
// Bins past either end of the spectrum that a tone's kernel may reach.
constexpr int Pad = Width / 2 + 2;

// Spectra of M = 2^LogM real frames, M at least twice the stretch: the
// longest stretch is MaxM / 2 frames.
constexpr int MinLogM = 6;
constexpr int MaxLogM = 15;
constexpr int MaxM = 1 << MaxLogM;
constexpr int64_t MaxStretch = MaxM / 2;
// Shorter stretches go direct whatever is asked.
constexpr int64_t MinStretch = (1 << MinLogM) / 2;

// exp(2 pi i f), f in cycles: a table's turn for the nearest 1/1024 cycle,
// times a few terms of the series for the rest.
constexpr int Turns = 1024;
struct TurnTable {
  double re[Turns], im[Turns];
  TurnTable() {
    for (int a = 0; a < Turns; ++a) {
      re[a] = std::cos(2 * Pi * a / Turns);
      im[a] = std::sin(2 * Pi * a / Turns);
    }
  }
};
const TurnTable turnTable;

void Phasor(double f, double& re, double& im) {
  const double scaled = f * Turns;
  const double a = std::nearbyint(scaled);
  const double t = (scaled - a) * (2 * Pi / Turns);  // |t| <= pi / 1024
  const double t2 = t * t;
  const double c = 1 - t2 * (0.5 - t2 * (1.0 / 24 - t2 * (1.0 / 720)));
  const double s = t * (1 - t2 * (1.0 / 6 - t2 * (1.0 / 120)));
  const int k = static_cast<int>(a) & (Turns - 1);
  re = turnTable.re[k] * c - turnTable.im[k] * s;
  im = turnTable.re[k] * s + turnTable.im[k] * c;
}

double Kernel(double u) {
  const double z = 2 * u / Width;
  return z * z >= 1 ? 0.0 : std::exp(Beta * (std::sqrt(1 - z * z) - 1));
}

// Tables for every transform up to MaxM frames; a smaller one takes every
// (MaxM / M)-th entry.
struct Tables {
  // exp(2 pi i k / 2h), k < h, at index h - 1 + k: the butterflies of the
  // stage of half-length h.
  std::vector<double> stageRe, stageIm;
  // Bit reversal over MaxM points.
  std::vector<uint32_t> reversed;
  // 1 / the kernel's transform at i / MaxM cycles per frame, i <= MaxM / 4.
  std::vector<double> undo;

  Tables() : stageRe(MaxM), stageIm(MaxM), reversed(MaxM), undo(MaxM / 4 + 1) {
    // The last stage's turns; each stage before takes every other one of the
    // next.
    constexpr int Last = MaxM / 2;
    for (int k = 0; k < Last; ++k) {
      const std::complex<double> t = std::polar(1.0, Pi * k / Last);
      stageRe[Last - 1 + k] = t.real();
      stageIm[Last - 1 + k] = t.imag();
    }
    for (int h = Last / 2; h >= 1; h /= 2)
      for (int k = 0; k < h; ++k) {
        stageRe[h - 1 + k] = stageRe[2 * h - 1 + 2 * k];
        stageIm[h - 1 + k] = stageIm[2 * h - 1 + 2 * k];
      }
    for (uint32_t i = 0; i < MaxM; ++i) {
      uint32_t r = 0;
      for (int b = 0; b < MaxLogM; ++b) r |= ((i >> b) & 1) << (MaxLogM - 1 - b);
      reversed[i] = r;
    }
    // The kernel's transform, 2 * integral over 0..Width/2 of kernel(u)
    // cos(2 pi u xi), by Gauss-Legendre: the kernel is smooth and all but
    // zero at its ends.
    constexpr int Nodes = 80;
    std::vector<double> node(Nodes), weight(Nodes);
    for (int i = 0; i < Nodes; ++i) {
      double x = std::cos(Pi * (i + 0.75) / (Nodes + 0.5));
      double dp = 1;
      for (int it = 0; it < 100; ++it) {
        double p0 = 1, p1 = x;
        for (int j = 2; j <= Nodes; ++j) {
          const double p2 = ((2 * j - 1) * x * p1 - (j - 1) * p0) / j;
          p0 = p1;
          p1 = p2;
        }
        dp = Nodes * (x * p1 - p0) / (x * x - 1);
        const double dx = p1 / dp;
        x -= dx;
        if (std::fabs(dx) < 1e-16) break;
      }
      node[i] = (x + 1) * Width / 4;
      weight[i] = 2 / ((1 - x * x) * dp * dp) * Width / 4;
    }
    // Node by node, the cosines turned along from an exact start every
    // 256 points.
    std::vector<double> sum(MaxM / 4 + 1, 0.0);
    for (int q = 0; q < Nodes; ++q) {
      const double scaled = weight[q] * Kernel(node[q]);
      const std::complex<double> turn = std::polar(1.0, 2 * Pi * node[q] / MaxM);
      std::complex<double> at;
      for (int i = 0; i <= MaxM / 4; ++i) {
        at = i % 256 == 0 ? std::polar(1.0, 2 * Pi * node[q] * i / MaxM) : at * turn;
        sum[i] += scaled * at.real();
      }
    }
    for (int i = 0; i <= MaxM / 4; ++i) undo[i] = 1 / (2 * sum[i]);
  }
};

const Tables& TheTables() {
  static const Tables tables;
  return tables;
}

using vectors::Load;
using vectors::Store;
using vectors::Vec;

// Lane by lane: without errno to set (this file is built without it), the
// compiler makes one vector instruction of it.
template <int V>
[[gnu::always_inline]] inline void Sqrt(typename Vec<V>::D& x) {
  for (int l = 0; l < V; ++l) x[l] = std::sqrt(x[l]);
}

// exp(y) for -40 < y <= 0, within about 1e-14 of it: 2^k times the series
// of the rest (|rest| <= ln 2 / 2) to its 11th power.
template <int V>
[[gnu::always_inline]] inline void Exp(typename Vec<V>::D& y) {
  using D = typename Vec<V>::D;
  using I = typename Vec<V>::I;
  constexpr double Magic = 0x1.8p52;
  const D t = y * std::numbers::log2e + Magic;
  const D k = t - Magic;
  const D r = (y - k * 0x1.62e42fefa3800p-1) - k * 0x1.ef35793c76730p-45;
  D p = r * (1.0 / 39916800) + 1.0 / 3628800;
  p = p * r + 1.0 / 362880;
  p = p * r + 1.0 / 40320;
  p = p * r + 1.0 / 5040;
  p = p * r + 1.0 / 720;
  p = p * r + 1.0 / 120;
  p = p * r + 1.0 / 24;
  p = p * r + 1.0 / 6;
  p = p * r + 0.5;
  p = p * r + 1.0;
  p = p * r + 1.0;
  // t holds Magic + k: its bits less Magic's are k, which goes into the
  // exponent field.
  const D magic = D{} + Magic;
  I tBits, magicBits;
  std::memcpy(&tBits, &t, sizeof t);
  std::memcpy(&magicBits, &magic, sizeof magic);
  const I bits = (tBits - magicBits + 1023) << 52;
  D scale;
  std::memcpy(&scale, &bits, sizeof bits);
  y = p * scale;
}

// The kernel's values at the Width bins from `first` around x bins.
template <int V>
[[gnu::always_inline]] inline void KernelValues(double x, int32_t& first, double* values) {
  using D = typename Vec<V>::D;
  const double k0 = std::floor(x - Width / 2.0) + 1;
  first = static_cast<int32_t>(k0);
  D lane;
  for (int l = 0; l < V; ++l) lane[l] = l;
  const D z0 = (k0 - x + lane) * (2.0 / Width);
  for (int g = 0; g < Width; g += V) {
    const D z = z0 + g * (2.0 / Width);
    const D zero{};
    D q = 1.0 - z * z;
    q = q > zero ? q : zero;
    Sqrt<V>(q);
    D phi = (q - 1.0) * Beta;
    Exp<V>(phi);
    Store(values + g, phi);
  }
}

// Adds tone (er + i ei) to the spectrum through the kernel's values.
template <int V>
[[gnu::always_inline]] inline void Spread(double* re, double* im, const double* values, double er,
                                          double ei) {
  using D = typename Vec<V>::D;
  for (int g = 0; g < Width; g += V) {
    D phi, r, i;
    Load(values + g, phi);
    Load(re + g, r);
    Load(im + g, i);
    r += er * phi;
    i += ei * phi;
    Store(re + g, r);
    Store(im + g, i);
  }
}

// (ar, ai), (br, bi) -> their sum, and their difference turned by (wr, wi).
template <class D>
[[gnu::always_inline]] inline void Butterfly(D& ar, D& ai, D& br, D& bi, const D& wr, const D& wi) {
  const D dr = ar - br, di = ai - bi;
  ar = ar + br;
  ai = ai + bi;
  br = dr * wr - di * wi;
  bi = dr * wi + di * wr;
}

// The inverse transform (exp(+2 pi i k n / N), no scaling) of N points in
// place, by decimation in frequency: the result comes out in bit-reversed
// order. Two stages a pass where both are whole vectors wide.
template <int V>
[[gnu::always_inline]] inline void Inverse(double* re, double* im, int n, const double* twRe,
                                           const double* twIm) {
  using D = typename Vec<V>::D;
  int h = n / 2;
  for (; h >= 8; h /= 4) {
    const int q = h / 2;
    for (int s = 0; s < n; s += 2 * h)
      for (int k = 0; k < q; k += V) {
        double* const r = re + s + k;
        double* const i = im + s + k;
        D ar, ai, br, bi, cr, ci, dr, di, wr, wi;
        Load(r, ar);
        Load(i, ai);
        Load(r + q, br);
        Load(i + q, bi);
        Load(r + h, cr);
        Load(i + h, ci);
        Load(r + h + q, dr);
        Load(i + h + q, di);
        Load(twRe + h - 1 + k, wr);
        Load(twIm + h - 1 + k, wi);
        Butterfly(ar, ai, cr, ci, wr, wi);
        Load(twRe + h - 1 + q + k, wr);
        Load(twIm + h - 1 + q + k, wi);
        Butterfly(br, bi, dr, di, wr, wi);
        Load(twRe + q - 1 + k, wr);
        Load(twIm + q - 1 + k, wi);
        Butterfly(ar, ai, br, bi, wr, wi);
        Butterfly(cr, ci, dr, di, wr, wi);
        Store(r, ar);
        Store(i, ai);
        Store(r + q, br);
        Store(i + q, bi);
        Store(r + h, cr);
        Store(i + h, ci);
        Store(r + h + q, dr);
        Store(i + h + q, di);
      }
  }
  if (h == 4)
    for (int s = 0; s < n; s += 8)
      for (int k = 0; k < 4; k += V) {
        D ar, ai, br, bi, wr, wi;
        Load(re + s + k, ar);
        Load(im + s + k, ai);
        Load(re + s + k + 4, br);
        Load(im + s + k + 4, bi);
        Load(twRe + 3 + k, wr);
        Load(twIm + 3 + k, wi);
        Butterfly(ar, ai, br, bi, wr, wi);
        Store(re + s + k, ar);
        Store(im + s + k, ai);
        Store(re + s + k + 4, br);
        Store(im + s + k + 4, bi);
      }
  // The last two stages, whose turns are 1 and i.
  for (int p = 0; p < n; p += 4) {
    double* const r = re + p;
    double* const i = im + p;
    const double t0r = r[0] + r[2], t0i = i[0] + i[2];
    const double t2r = r[0] - r[2], t2i = i[0] - i[2];
    const double t1r = r[1] + r[3], t1i = i[1] + i[3];
    // (x1 - x3) i
    const double t3r = i[3] - i[1], t3i = r[1] - r[3];
    r[0] = t0r + t1r;
    i[0] = t0i + t1i;
    r[1] = t0r - t1r;
    i[1] = t0i - t1i;
    r[2] = t2r + t3r;
    i[2] = t2i + t3i;
    r[3] = t2r - t3r;
    i[3] = t2i - t3i;
  }
}

// One piece of a slice: frames [from, to) of slice [s0, s1) (the whole
// slice's levels), made around its middle frame.
struct Piece {
  int64_t from, to, s0, s1, j;
};

// Where each carrier's kernel lies on a spectrum of 2^logM frames, kept
// while the pieces keep their length.
struct Kernels {
  bool made = false;
  std::vector<int32_t> first;
  std::vector<double> values;  // Width a carrier
};

struct Work {
  // The two half spectra (bins -Pad .. M/2 + Pad): the carriers at their
  // slice's mean level, and at the change of level.
  std::vector<double> meanRe, meanIm, changeRe, changeIm;
  // Both sounds as one complex one, then its transform.
  std::vector<double> re, im;
  std::vector<double> ur, ui;  // each carrier's phasor at the piece's middle
  std::vector<double> glide;   // the raised cosine's cos(pi u / slice), frame by frame
  Kernels kernels[MaxLogM + 1];
  // The carriers the kernels were placed for, and by which build.
  std::vector<double> steps;
  int build = -1;

  // Room for transforms of 2^logM frames.
  void Fit(int logM) {
    const size_t m = size_t{1} << logM;
    if (re.size() >= m) return;
    for (auto* v : {&meanRe, &meanIm, &changeRe, &changeIm}) v->resize(m / 2 + 1 + 2 * Pad);
    re.resize(m);
    im.resize(m);
    glide.resize(m / 2);
  }
};

// Counts the choices of the transform's build: kernels placed by one build
// are not taken by another.
std::atomic<int> builds{0};

// Work kept between calls: a stream's calls each want the same megabyte or
// two, which fresh from the system would be paged in and cleared every time.
class WorkPool {
 public:
  std::unique_ptr<Work> Take(const Canvas& canvas) {
    std::unique_ptr<Work> work;
    {
      const std::lock_guard lock(mutex_);
      if (!idle_.empty()) {
        work = std::move(idle_.back());
        idle_.pop_back();
      }
    }
    if (!work) work = std::make_unique<Work>();
    // The kernels' places belong to the carriers: a stream's next call,
    // with the same carriers, keeps them.
    const int build = builds.load();
    if (work->steps != canvas.step || work->build != build) {
      for (Kernels& k : work->kernels) k.made = false;
      work->steps = canvas.step;
      work->build = build;
    }
    return work;
  }
  void Give(std::unique_ptr<Work> work) {
    const std::lock_guard lock(mutex_);
    if (idle_.size() < Kept) idle_.push_back(std::move(work));
  }

 private:
  static constexpr size_t Kept = 8;
  std::mutex mutex_;
  std::vector<std::unique_ptr<Work>> idle_;
};

WorkPool workPool;

// The spectrum of the real sound, F[k] = S[k] + conj(S[-k]) over bins
// 0..half, with the bins past either end folded in.
inline void Fold(double* re, double* im, int half) {
  for (int k = 1; k <= Pad; ++k) {
    re[k] += re[-k];
    im[k] -= im[-k];
    re[half - k] += re[half + k];
    im[half - k] -= im[half + k];
  }
  re[0] *= 2;
  im[0] = 0;
  re[half] *= 2;
  im[half] = 0;
}

// Within a slice a carrier sounds (a0 + (a1 - a0) (1 - cos(pi u / slice)) / 2)
// sin(theta + w u): a sine at the mean level (a0 + a1) / 2 less one at the
// change a1 - a0 times cos(pi u / slice) / 2. All carriers' sines at the mean
// levels are one real sound, those at the changes another: each is laid on a
// half spectrum, the two go through one complex transform as its real and
// imaginary parts, and the raised cosine is applied frame by frame.
template <int V>
[[gnu::always_inline]] inline void TransformBody(const Canvas& canvas, const Piece& piece,
                                                 Work& work, int64_t begin, float* out) {
  const Tables& tables = TheTables();
  const int32_t n = canvas.carriers();
  const int32_t channels = canvas.channels();
  const int64_t length = piece.to - piece.from;
  const int logM = std::max<int>(MinLogM, std::bit_width(static_cast<uint64_t>(2 * length - 1)));
  const int m = 1 << logM, half = m / 2;
  const int64_t middle = piece.from + length / 2;
  work.Fit(logM);

  Kernels& kernels = work.kernels[logM];
  if (!kernels.made) {
    kernels.first.resize(n);
    kernels.values.resize(static_cast<size_t>(n) * Width);
    for (int32_t i = 0; i < n; ++i)
      KernelValues<V>(canvas.step[i] * m, kernels.first[i], &kernels.values[i * Width]);
    kernels.made = true;
  }
  work.ur.resize(n);
  work.ui.resize(n);
  for (int32_t i = 0; i < n; ++i)
    Phasor(PhaseCycles(middle, canvas.step[i], canvas.phase[i]), work.ur[i], work.ui[i]);
  // cos(pi u / slice): exact turns every Run frames, a table's turns within.
  {
    constexpr int Run = 64;
    const double slice = static_cast<double>(piece.s1 - piece.s0);
    double stepRe[Run], stepIm[Run];
    for (int r = 0; r < Run; ++r) {
      stepRe[r] = std::cos(Pi * r / slice);
      stepIm[r] = std::sin(Pi * r / slice);
    }
    for (int64_t t = piece.from; t < piece.to; t += Run) {
      const double angle = Pi * static_cast<double>(t - piece.s0) / slice;
      const double br = std::cos(angle), bi = std::sin(angle);
      const int count = static_cast<int>(std::min<int64_t>(Run, piece.to - t));
      double* g = work.glide.data() + (t - piece.from);
      for (int r = 0; r < count; ++r) g[r] = br * stepRe[r] - bi * stepIm[r];
    }
  }

  double* const meanRe = work.meanRe.data() + Pad;
  double* const meanIm = work.meanIm.data() + Pad;
  double* const changeRe = work.changeRe.data() + Pad;
  double* const changeIm = work.changeIm.data() + Pad;
  double* const re = work.re.data();
  double* const im = work.im.data();
  const size_t binsUsed = half + 1 + 2 * Pad;
  for (int32_t ch = 0; ch < channels; ++ch) {
    std::fill_n(work.meanRe.begin(), binsUsed, 0.0);
    std::fill_n(work.meanIm.begin(), binsUsed, 0.0);
    std::fill_n(work.changeRe.begin(), binsUsed, 0.0);
    std::fill_n(work.changeIm.begin(), binsUsed, 0.0);
    const float* here = canvas.levels[ch].data() + piece.j * n;
    const float* next = piece.j + 1 < canvas.slices ? here + n : nullptr;
    for (int32_t i = 0; i < n; ++i) {
      const double a0 = here[i];
      const double a1 = next ? next[i] : 0.0;
      if (a0 == 0 && a1 == 0) continue;
      const double ur = work.ur[i], ui = work.ui[i];
      const int32_t k = kernels.first[i];
      const double* values = &kernels.values[i * Width];
      // A sin(theta + w t) is the real part of the tone -i A u.
      const double mean = 0.5 * (a0 + a1);
      Spread<V>(meanRe + k, meanIm + k, values, mean * ui, -mean * ur);
      if (a1 != a0) {
        const double change = a1 - a0;
        Spread<V>(changeRe + k, changeIm + k, values, change * ui, -change * ur);
      }
    }
    Fold(meanRe, meanIm, half);
    Fold(changeRe, changeIm, half);
    // mean + i change over the whole circle: bins past half are the
    // conjugates of those below.
    for (int k = 0; k <= half; ++k) {
      re[k] = meanRe[k] - changeIm[k];
      im[k] = meanIm[k] + changeRe[k];
    }
    for (int k = half + 1; k < m; ++k) {
      re[k] = meanRe[m - k] + changeIm[m - k];
      im[k] = changeRe[m - k] - meanIm[m - k];
    }
    Inverse<V>(re, im, m, tables.stageRe.data(), tables.stageIm.data());
    // Frame t = middle + d is point d mod m, at its bit-reversed place. The
    // folding doubled every tone, hence the halves.
    const int shift = MaxLogM - logM;
    const uint32_t* const reversed = tables.reversed.data();
    const double* const undo = tables.undo.data();
    const double* const glide = work.glide.data();
    const double scale = 0.5 * canvas.gain;
    float* o = out + (piece.from - begin) * channels + ch;
    for (int64_t t = piece.from; t < piece.to; ++t, o += channels) {
      const int64_t d = t - middle;
      const uint32_t at =
          reversed[static_cast<uint32_t>(d) & static_cast<uint32_t>(m - 1)] >> shift;
      const double v = re[at] - 0.5 * glide[t - piece.from] * im[at];
      const double y = scale * v * undo[(d < 0 ? -d : d) << shift];
      *o = static_cast<float>(std::clamp(y, -1.0, 1.0));
    }
  }
}

void TransformPortable(const Canvas& canvas, const Piece& piece, Work& work, int64_t begin,
                       float* out) {
  TransformBody<2>(canvas, piece, work, begin, out);
}
#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2"))) void TransformAvx2(const Canvas& canvas, const Piece& piece,
                                                   Work& work, int64_t begin, float* out) {
  TransformBody<4>(canvas, piece, work, begin, out);
}
#endif

using TransformFn = void (*)(const Canvas&, const Piece&, Work&, int64_t, float*);
TransformFn Best() {
#if defined(__x86_64__) && defined(__GNUC__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return TransformAvx2;
#endif
  return TransformPortable;
}
std::atomic<TransformFn> transform = Best();

}  // namespace

void CanvasTransformUse(CanvasBuild build) {
  transform = build == CanvasBuild::Best ? Best() : TransformPortable;
  ++builds;
}

void CanvasFramesBy(CanvasPath path, const Canvas& canvas, int64_t begin, int64_t end,
                    std::span<float> out) {
  const int32_t n = canvas.carriers();
  const int32_t channels = canvas.channels();
  if (begin < 0 || end > canvas.frames || begin > end ||
      out.size() < static_cast<size_t>(end - begin) * channels)
    throw std::invalid_argument("frames out of the canvas");
  // The spectrum holds carriers from 0 to half the rate, as PlanCanvas makes
  // them; any others are summed directly.
  const bool inBand = std::all_of(canvas.step.begin(), canvas.step.end(),
                                  [](double s) { return s >= 0 && s <= 0.5; });
  if (path == CanvasPath::Direct || begin == end || !inBand) {
    CanvasFramesDirect(canvas, begin, end, out);
    return;
  }
  std::unique_ptr<Work> work = workPool.Take(canvas);
  int64_t j = begin * canvas.slices / canvas.frames;
  while (j > 0 && canvas.SliceStart(j) > begin) --j;
  while (canvas.SliceStart(j + 1) <= begin) ++j;
  for (int64_t from = begin; from < end; ++j) {
    const int64_t s0 = canvas.SliceStart(j), s1 = canvas.SliceStart(j + 1);
    const int64_t to = std::min(end, s1);
    // The carriers sounding in this slice in any channel.
    int32_t sounding = 0;
    for (int32_t ch = 0; ch < channels; ++ch) {
      const float* here = canvas.levels[ch].data() + j * n;
      const float* next = j + 1 < canvas.slices ? here + n : nullptr;
      int32_t count = 0;
      for (int32_t i = 0; i < n; ++i) count += here[i] != 0 || (next && next[i] != 0);
      sounding = std::max(sounding, count);
    }
    // Equal pieces, none longer than the largest transform takes.
    const int64_t pieces = (to - from + MaxStretch - 1) / MaxStretch;
    const int64_t length = (to - from + pieces - 1) / pieces;
    for (int64_t a = from; a < to;) {
      const int64_t b = std::min(to, a + length);
      if (b - a < MinStretch ||
          (path == CanvasPath::Best && (sounding == 0 || b - a < CanvasTransformFrom(sounding))))
        CanvasFramesDirect(canvas, a, b, out.subspan((a - begin) * channels));
      else
        transform.load()(canvas, Piece{a, b, s0, s1, j}, *work, begin, out.data());
      a = b;
    }
    from = to;
  }
  workPool.Give(std::move(work));
}

}  // namespace tessaro
