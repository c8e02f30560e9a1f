// SPDX-License-Identifier: GPL-3.0-or-later
#include "waterfall/fft.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "core/vectors.h"

namespace tessaro::waterfall {
namespace {

using vectors::Load;
using vectors::Store;
using vectors::Vec;

// (ar, ai) +- (br, bi) turned by (wr, wi), in place.
template <class D>
[[gnu::always_inline]] inline void Butterfly(D& ar, D& ai, D& br, D& bi, const D& wr, const D& wi) {
  const D tr = br * wr - bi * wi;
  const D ti = br * wi + bi * wr;
  br = ar - tr;
  bi = ai - ti;
  ar = ar + tr;
  ai = ai + ti;
}

template <int W, class D>
[[gnu::always_inline]] inline void Reverse(D& v) {
  const D was = v;
  for (int i = 0; i < W; ++i) v[i] = was[W - 1 - i];
}

// The stages of half-length 4 and up of a radix-2 decimation-in-time FFT of
// m points, W butterflies at a time, two stages to a pass over the data
// where there are two left: the same products and sums as one stage at a
// time, with half the loads and stores.
template <int W>
[[gnu::always_inline]] inline void StagesBody(double* re, double* im, int m, const double* twRe,
                                              const double* twIm) {
  using D = typename Vec<W>::D;
  int h = 4;
  for (; 2 * h < m; h *= 4)
    for (int s = 0; s < m; s += 4 * h)
      for (int k = 0; k < h; k += W) {
        double* const r = re + s + k;
        double* const i = im + s + k;
        D ar, ai, br, bi, cr, ci, dr, di, wr, wi;
        Load(r, ar);
        Load(i, ai);
        Load(r + h, br);
        Load(i + h, bi);
        Load(r + 2 * h, cr);
        Load(i + 2 * h, ci);
        Load(r + 3 * h, dr);
        Load(i + 3 * h, di);
        Load(twRe + h - 1 + k, wr);
        Load(twIm + h - 1 + k, wi);
        Butterfly(ar, ai, br, bi, wr, wi);
        Butterfly(cr, ci, dr, di, wr, wi);
        // The next stage's twiddles: k and k + h of half-length 2h.
        Load(twRe + 2 * h - 1 + k, wr);
        Load(twIm + 2 * h - 1 + k, wi);
        Butterfly(ar, ai, cr, ci, wr, wi);
        Load(twRe + 3 * h - 1 + k, wr);
        Load(twIm + 3 * h - 1 + k, wi);
        Butterfly(br, bi, dr, di, wr, wi);
        Store(r, ar);
        Store(i, ai);
        Store(r + h, br);
        Store(i + h, bi);
        Store(r + 2 * h, cr);
        Store(i + 2 * h, ci);
        Store(r + 3 * h, dr);
        Store(i + 3 * h, di);
      }
  for (; h < m; h *= 2)
    for (int s = 0; s < m; s += 2 * h)
      for (int k = 0; k < h; k += W) {
        double* const r = re + s + k;
        double* const i = im + s + k;
        D ar, ai, br, bi, wr, wi;
        Load(r, ar);
        Load(i, ai);
        Load(r + h, br);
        Load(i + h, bi);
        Load(twRe + h - 1 + k, wr);
        Load(twIm + h - 1 + k, wi);
        Butterfly(ar, ai, br, bi, wr, wi);
        Store(r, ar);
        Store(i, ai);
        Store(r + h, br);
        Store(i + h, bi);
      }
}

// The power of bin k, 0 < k < m, from the complex FFT z of the even (real)
// and odd (imaginary) values: z[k] and conj(z[m - k]) give the two halves'
// spectra E and O at k, and the bin is E + w O.
[[gnu::always_inline]] inline double SplitPower(double aRe, double aIm, double bRe, double bIm,
                                                double wr, double wi) {
  const double evenRe = (aRe + bRe) * 0.5, evenIm = (aIm + bIm) * 0.5;
  const double oddRe = (aIm - bIm) * 0.5, oddIm = (bRe - aRe) * 0.5;
  const double x = evenRe + oddRe * wr - oddIm * wi;
  const double y = evenIm + oddRe * wi + oddIm * wr;
  return x * x + y * y;
}

// SplitPower for bins from .. to - 1 (0 < from, to <= m), W at a time; the
// same operations in the same order, so the same bits.
template <int W>
[[gnu::always_inline]] inline void PowerBody(const double* re, const double* im, int m,
                                             const double* wRe, const double* wIm, int from, int to,
                                             double* out) {
  using D = typename Vec<W>::D;
  int k = from;
  for (; k + W <= to; k += W) {
    D aRe, aIm, bRe, bIm, wr, wi;
    Load(re + k, aRe);
    Load(im + k, aIm);
    // z[m - k - W + 1 .. m - k], turned around.
    Load(re + m - k - W + 1, bRe);
    Load(im + m - k - W + 1, bIm);
    Reverse<W>(bRe);
    Reverse<W>(bIm);
    bIm = -bIm;
    Load(wRe + k, wr);
    Load(wIm + k, wi);
    const D evenRe = (aRe + bRe) * 0.5, evenIm = (aIm + bIm) * 0.5;
    const D oddRe = (aIm - bIm) * 0.5, oddIm = (bRe - aRe) * 0.5;
    const D x = evenRe + oddRe * wr - oddIm * wi;
    const D y = evenIm + oddRe * wi + oddIm * wr;
    Store(out + (k - from), x * x + y * y);
  }
  for (; k < to; ++k)
    out[k - from] = SplitPower(re[k], im[k], re[m - k], -im[m - k], wRe[k], wIm[k]);
}

void StagesPortable(double* re, double* im, int m, const double* twRe, const double* twIm) {
  StagesBody<2>(re, im, m, twRe, twIm);
}
void PowerPortable(const double* re, const double* im, int m, const double* wRe, const double* wIm,
                   int from, int to, double* out) {
  PowerBody<2>(re, im, m, wRe, wIm, from, to, out);
}

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2"))) void StagesAvx2(double* re, double* im, int m, const double* twRe,
                                                const double* twIm) {
  StagesBody<4>(re, im, m, twRe, twIm);
}
__attribute__((target("avx2"))) void PowerAvx2(const double* re, const double* im, int m,
                                               const double* wRe, const double* wIm, int from,
                                               int to, double* out) {
  PowerBody<4>(re, im, m, wRe, wIm, from, to, out);
}
#endif

}  // namespace

RealFft::Tables::Tables(int n)
    : stageRe(n / 2), stageIm(n / 2), splitRe(n / 2), splitIm(n / 2), reversed(n / 2) {
  const int m = n / 2;
  // The turns of the first eighth of the circle, and the rest by symmetry:
  // a sine and cosine each cost as much as a butterfly stage's share of
  // the transform.
  const auto turn = [n](int k) {
    return std::polar(1.0, -2 * std::numbers::pi * k / static_cast<double>(n));
  };
  const int eighth = n / 8;
  for (int k = 0; k <= std::min(eighth, m - 1); ++k) {
    const std::complex<double> t = turn(k);
    splitRe[k] = t.real();
    splitIm[k] = t.imag();
  }
  if (n >= 8) {
    // exp(-i (pi/2 - a)) = -i conj(exp(-i a)); exp(-i (pi - a)) = -conj(exp(-i a)).
    for (int k = eighth + 1; k <= n / 4; ++k) {
      splitRe[k] = -splitIm[n / 4 - k];
      splitIm[k] = -splitRe[n / 4 - k];
    }
    for (int k = n / 4 + 1; k < m; ++k) {
      splitRe[k] = -splitRe[m - k];
      splitIm[k] = splitIm[m - k];
    }
  } else {
    for (int k = 0; k < m; ++k) {
      splitRe[k] = turn(k).real();
      splitIm[k] = turn(k).imag();
    }
  }
  // exp(-2 pi i k / 2h) = exp(-2 pi i k (n / 2h) / n): the same values as
  // every (n / 2h)-th entry of the split's table.
  for (int h = 1; h < m; h <<= 1)
    for (int k = 0; k < h; ++k) {
      stageRe[h - 1 + k] = splitRe[k * (n / (2 * h))];
      stageIm[h - 1 + k] = splitIm[k * (n / (2 * h))];
    }
  const auto um = static_cast<uint32_t>(m);
  for (uint32_t i = 1, j = 0; i < um; ++i) {
    uint32_t bit = um >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    reversed[i] = j;
  }
}

RealFft::RealFft(int n) : m_(n / 2), re_(m_), im_(m_), tables_(std::make_shared<const Tables>(n)) {
  Use(Build::Best);
}

RealFft::RealFft(const RealFft& other)
    : m_(other.m_),
      re_(m_),
      im_(m_),
      tables_(other.tables_),
      stages_(other.stages_),
      power_(other.power_) {}

void RealFft::Use(Build build) {
  stages_ = StagesPortable;
  power_ = PowerPortable;
#if defined(__x86_64__) && defined(__GNUC__)
  __builtin_cpu_init();
  if (build == Build::Best && __builtin_cpu_supports("avx2")) {
    stages_ = StagesAvx2;
    power_ = PowerAvx2;
  }
#else
  (void)build;
#endif
}

void RealFft::Run(std::span<const double> in) {
  double* const re = re_.data();
  double* const im = im_.data();
  const uint32_t* const reversed = tables_->reversed.data();
  if (m_ < 4) {
    for (int k = 0; k < m_; ++k) {
      re[reversed[k]] = in[2 * k];
      im[reversed[k]] = in[2 * k + 1];
    }
    if (m_ == 2) {
      const double ar = re[0], ai = im[0];
      re[0] = ar + re[1];
      im[0] = ai + im[1];
      re[1] = ar - re[1];
      im[1] = ai - im[1];
    }
    return;
  }
  // The values are taken in bit-reversed order four at a time and put
  // through the first two stages at once, whose twiddles are 1 and -i.
  for (int p = 0; p < m_; p += 4) {
    const double* const x0 = &in[2 * reversed[p]];
    const double* const x1 = &in[2 * reversed[p + 1]];
    const double* const x2 = &in[2 * reversed[p + 2]];
    const double* const x3 = &in[2 * reversed[p + 3]];
    const double r0 = x0[0] + x1[0], i0 = x0[1] + x1[1];
    const double r1 = x0[0] - x1[0], i1 = x0[1] - x1[1];
    const double r2 = x2[0] + x3[0], i2 = x2[1] + x3[1];
    const double r3 = x2[0] - x3[0], i3 = x2[1] - x3[1];
    re[p] = r0 + r2;
    im[p] = i0 + i2;
    re[p + 2] = r0 - r2;
    im[p + 2] = i0 - i2;
    // (r3 + i i3) (-i) = i3 - i r3
    re[p + 1] = r1 + i3;
    im[p + 1] = i1 - r3;
    re[p + 3] = r1 - i3;
    im[p + 3] = i1 + r3;
  }
  stages_(re, im, m_, tables_->stageRe.data(), tables_->stageIm.data());
}

void RealFft::Transform(std::span<const double> in, std::span<std::complex<double>> out) {
  Run(in);
  out[0] = re_[0] + im_[0];
  out[m_] = re_[0] - im_[0];
  for (int k = 1; k < m_; ++k) {
    const double aRe = re_[k], aIm = im_[k];
    const double bRe = re_[m_ - k], bIm = -im_[m_ - k];
    const double evenRe = (aRe + bRe) * 0.5, evenIm = (aIm + bIm) * 0.5;
    const double oddRe = (aIm - bIm) * 0.5, oddIm = (bRe - aRe) * 0.5;
    const double wr = tables_->splitRe[k], wi = tables_->splitIm[k];
    out[k] = {evenRe + oddRe * wr - oddIm * wi, evenIm + oddRe * wi + oddIm * wr};
  }
}

void RealFft::Power(std::span<const double> in, int first, std::span<double> out) {
  Run(in);
  const int last = first + static_cast<int>(out.size()) - 1;
  const auto square = [](double v) { return v * v; };
  // Bins 0 and m are real; bins past m have no power.
  if (first == 0) out[0] = square(re_[0] + im_[0]);
  if (first <= m_ && last >= m_) out[m_ - first] = square(re_[0] - im_[0]);
  for (int k = std::max(first, m_ + 1); k <= last; ++k) out[k - first] = 0;
  const int from = std::max(first, 1), to = std::min(last + 1, m_);
  if (from < to)
    power_(re_.data(), im_.data(), m_, tables_->splitRe.data(), tables_->splitIm.data(), from, to,
           out.data() + (from - first));
}

std::vector<double> HannWindow(int n) {
  std::vector<double> w(n);
  for (int i = 0; i < n; ++i) w[i] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / n);
  return w;
}

}  // namespace tessaro::waterfall
