// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/canvas_fast.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>
#include <stdexcept>
#include <vector>

namespace tessaro {

namespace {

constexpr double Pi = std::numbers::pi;

// The kernel: exp(Beta (sqrt(1 - (2u / Width)^2) - 1)) over Width bins. With
// a spectrum at least twice as fine as the stretch needs, this width and
// shape leave errors near 1e-11 of the tones' sizes (1 LSB of a 16-bit
// sample is 3e-5).
constexpr int Width = 12;
constexpr double Beta = 2.30 * Width;
// Bins past either end of the spectrum that a tone's kernel may reach: half
// the kernel, and the glide's tones lie less than 2 bins off their carrier.
constexpr int Pad = Width / 2 + 4;

// Spectra of M = 2^LogM real frames, M at least twice the stretch: the
// longest stretch is MaxM / 2 frames.
constexpr int MinLogM = 6;
constexpr int MaxLogM = 15;
constexpr int MaxM = 1 << MaxLogM;
constexpr int MaxN = MaxM / 2;  // complex points of the largest transform
constexpr int64_t MaxStretch = MaxM / 2;
// Shorter stretches go direct whatever is asked: the glide's tones would lie
// too far off their carriers for the padding.
constexpr int64_t MinStretch = (1 << MinLogM) / 2;

// The fraction of n * step + phase, in cycles, from the exact product (as
// the direct sum takes it).
double PhaseCycles(int64_t n, double step, double phase) {
  const double x = static_cast<double>(n);
  const double hi = x * step;
  const double lo = std::fma(x, step, -hi);
  double f = (hi - std::floor(hi)) + lo + phase;
  return f - std::floor(f);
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
  // exp(2 pi i j / MaxM), j < MaxM / 2: the split of a real spectrum.
  std::vector<double> turnRe, turnIm;
  // Bit reversal over MaxN points.
  std::vector<uint32_t> reversed;
  // 1 / the kernel's transform at i / MaxM cycles per frame, i <= MaxM / 4.
  std::vector<double> undo;

  Tables()
      : stageRe(MaxN),
        stageIm(MaxN),
        turnRe(MaxM / 2),
        turnIm(MaxM / 2),
        reversed(MaxN),
        undo(MaxM / 4 + 1) {
    for (int j = 0; j < MaxM / 2; ++j) {
      const std::complex<double> t = std::polar(1.0, 2 * Pi * j / MaxM);
      turnRe[j] = t.real();
      turnIm[j] = t.imag();
    }
    for (int h = 1; h < MaxN; h *= 2)
      for (int k = 0; k < h; ++k) {
        stageRe[h - 1 + k] = turnRe[k * (MaxM / (2 * h))];
        stageIm[h - 1 + k] = turnIm[k * (MaxM / (2 * h))];
      }
    for (uint32_t i = 0; i < MaxN; ++i) {
      uint32_t r = 0;
      for (int b = 0; b < MaxLogM - 1; ++b) r |= ((i >> b) & 1) << (MaxLogM - 2 - b);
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
    for (int i = 0; i <= MaxM / 4; ++i) {
      const double xi = static_cast<double>(i) / MaxM;
      double sum = 0;
      for (int q = 0; q < Nodes; ++q)
        sum += weight[q] * Kernel(node[q]) * std::cos(2 * Pi * node[q] * xi);
      undo[i] = 1 / (2 * sum);
    }
  }
};

const Tables& TheTables() {
  static const Tables tables;
  return tables;
}

template <int V>
struct Vec {
  typedef double D __attribute__((vector_size(V * sizeof(double))));
  typedef int64_t I __attribute__((vector_size(V * sizeof(double))));
};

template <class D>
[[gnu::always_inline]] inline void Load(const double* p, D& v) {
  std::memcpy(&v, p, sizeof v);
}
template <class D>
[[gnu::always_inline]] inline void Store(double* p, const D& v) {
  std::memcpy(p, &v, sizeof v);
}

// Lane by lane: without errno to set (this file is built without it), the
// compiler makes one vector instruction of it.
template <int V>
[[gnu::always_inline]] inline void Sqrt(typename Vec<V>::D& x) {
  for (int l = 0; l < V; ++l) x[l] = std::sqrt(x[l]);
}

// exp(y) for -40 < y <= 0, to a few units in the last place: 2^k times a
// polynomial of the rest.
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

// Adds tone (er + i ei) at x bins to the spectrum: the kernel's values at
// the Width bins around x.
template <int V>
[[gnu::always_inline]] inline void Spread(double* re, double* im, double x, double er, double ei) {
  using D = typename Vec<V>::D;
  const double first = std::floor(x - Width / 2.0) + 1;
  const int64_t k0 = static_cast<int64_t>(first);
  D lane;
  for (int l = 0; l < V; ++l) lane[l] = l;
  const D z0 = (first - x + lane) * (2.0 / Width);
  for (int g = 0; g < Width; g += V) {
    const D z = z0 + g * (2.0 / Width);
    const D zero{};
    D q = 1.0 - z * z;
    q = q > zero ? q : zero;
    Sqrt<V>(q);
    D phi = (q - 1.0) * Beta;
    Exp<V>(phi);
    D r, i;
    Load(re + k0 + g, r);
    Load(im + k0 + g, i);
    r += er * phi;
    i += ei * phi;
    Store(re + k0 + g, r);
    Store(im + k0 + g, i);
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

struct Work {
  std::vector<double> re, im;  // bins -Pad .. MaxN + Pad
  std::vector<double> ur, ui;  // each carrier's phasor at the piece's middle
  Work() : re(MaxN + 1 + 2 * Pad), im(MaxN + 1 + 2 * Pad) {}
};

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
  // The glide cos(pi u / slice) at the middle frame, and its rate in bins.
  const double slice = static_cast<double>(piece.s1 - piece.s0);
  const double fade = Pi * static_cast<double>(middle - piece.s0) / slice;
  const double vr = std::cos(fade), vi = std::sin(fade);
  const double glide = m / (2 * slice);

  work.ur.resize(n);
  work.ui.resize(n);
  for (int32_t i = 0; i < n; ++i) {
    const double p = 2 * Pi * PhaseCycles(middle, canvas.step[i], canvas.phase[i]);
    work.ur[i] = std::cos(p);
    work.ui[i] = std::sin(p);
  }
  double* const re = work.re.data() + Pad;
  double* const im = work.im.data() + Pad;
  const double* const turnRe = tables.turnRe.data();
  const double* const turnIm = tables.turnIm.data();
  const int turnStride = MaxM / m;
  for (int32_t ch = 0; ch < channels; ++ch) {
    std::fill(work.re.begin(), work.re.begin() + half + 1 + 2 * Pad, 0.0);
    std::fill(work.im.begin(), work.im.begin() + half + 1 + 2 * Pad, 0.0);
    const float* here = canvas.levels[ch].data() + piece.j * n;
    const float* next = piece.j + 1 < canvas.slices ? here + n : nullptr;
    for (int32_t i = 0; i < n; ++i) {
      const double a0 = here[i];
      const double a1 = next ? next[i] : 0.0;
      if (a0 == 0 && a1 == 0) continue;
      const double ur = work.ur[i], ui = work.ui[i];
      const double x = canvas.step[i] * m;
      // (a0 + a1) / 2 sin(theta + w t): the tone -i (a0 + a1) / 2 u.
      const double mean = 0.5 * (a0 + a1);
      Spread<V>(re, im, x, mean * ui, -mean * ur);
      if (a1 != a0) {
        // -(a1 - a0) / 2 cos(fade + nu t) sin(theta + w t): the tones
        // i (a1 - a0) / 4 u v at w + nu and i (a1 - a0) / 4 u conj(v) at
        // w - nu.
        const double q = 0.25 * (a1 - a0);
        const double pr = ur * vr - ui * vi, pi = ur * vi + ui * vr;
        const double mr = ur * vr + ui * vi, mi = ui * vr - ur * vi;
        Spread<V>(re, im, x + glide, -q * pi, q * pr);
        Spread<V>(re, im, x - glide, -q * mi, q * mr);
      }
    }
    // The real sound's spectrum F[k] = S[k] + conj(S[-k]) over bins 0..half,
    // with the bins past either end folded in.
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
    // Even and odd frames as the real and imaginary parts of one complex
    // transform of half the points.
    for (int k = 0; k <= half / 2; ++k) {
      const int j = (half - k) % half;
      const double fr = re[k], fi = im[k];
      const double gr = re[half - k], gi = im[half - k];
      // Z_k = (F_k + conj(F_N-k)) + i (F_k - conj(F_N-k)) t_k
      const double er = fr + gr, ei = fi - gi;
      const double dr = fr - gr, di = fi + gi;
      const double tr = turnRe[k * turnStride], ti = turnIm[k * turnStride];
      const double orr = dr * tr - di * ti, oi = dr * ti + di * tr;
      // Z_j = (F_j + conj(F_k)) + i (F_j - conj(F_k)) t_j
      const double er2 = gr + fr, ei2 = gi - fi;
      const double dr2 = gr - fr, di2 = gi + fi;
      const double tr2 = turnRe[(half - k) * turnStride], ti2 = turnIm[(half - k) * turnStride];
      const double or2 = dr2 * tr2 - di2 * ti2, oi2 = dr2 * ti2 + di2 * tr2;
      re[k] = er - oi;
      im[k] = ei + orr;
      if (j != k) {
        re[j] = er2 - oi2;
        im[j] = ei2 + or2;
      }
    }
    Inverse<V>(re, im, half, tables.stageRe.data(), tables.stageIm.data());
    // Frame t = middle + d is point d mod m; its half of a complex point
    // sits at the bit-reversed place.
    const double scale = 0.5 * canvas.gain;
    const int shift = MaxLogM - logM;
    const uint32_t* const reversed = tables.reversed.data();
    const double* const undo = tables.undo.data();
    float* o = out + (piece.from - begin) * channels + ch;
    for (int64_t t = piece.from; t < piece.to; ++t, o += channels) {
      const int64_t d = t - middle;
      const uint32_t point = static_cast<uint32_t>(d) & static_cast<uint32_t>(m - 1);
      const uint32_t at = reversed[point >> 1] >> shift;
      const double v = (point & 1) ? im[at] : re[at];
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
const TransformFn transform = [] {
#if defined(__x86_64__) && defined(__GNUC__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return TransformAvx2;
#endif
  return TransformPortable;
}();

}  // namespace

int64_t CanvasTransformFrom(int32_t carriers) {
  (void)carriers;
  return 256;
}

void CanvasFramesBy(CanvasPath path, const Canvas& canvas, int64_t begin, int64_t end,
                    std::span<float> out) {
  const int32_t n = canvas.carriers();
  const int32_t channels = canvas.channels();
  if (begin < 0 || end > canvas.frames || begin > end ||
      out.size() < static_cast<size_t>(end - begin) * channels)
    throw std::invalid_argument("frames out of the canvas");
  if (path == CanvasPath::Direct || begin == end) {
    CanvasFramesDirect(canvas, begin, end, out);
    return;
  }
  Work work;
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
        transform(canvas, Piece{a, b, s0, s1, j}, work, begin, out.data());
      a = b;
    }
    from = to;
  }
}

}  // namespace tessaro
