/*
 * Computes the spectrum of n real samples with one complex FFT of m = n / 2 points. Even samples
 * go into the real part and odd samples into the imaginary part, and each real bin is then split
 * back out of that packed result. The constructor builds the stage twiddles, the split factors and
 * the bit-reversal order once, then picks a stage routine for the CPU. Run permutes the input into
 * re_ and im_ and runs every stage in place there. Bin reads those arrays, so Transform's and
 * Power's bins always come from the latest Run.
 */
#include "tools/cli/fft.h"

#include <cmath>
#include <cstring>
#include <numbers>

namespace tessaro::cli {
namespace {

template <int W>
struct Vec {
  // A GCC vector of W doubles. Arithmetic on it works lane by lane, so one expression does W
  // butterflies.
  typedef double D __attribute__((vector_size(W * sizeof(double))));
};

// One butterfly: b turned by w, added to and taken from a.
[[gnu::always_inline]] inline void Butterfly(double* re, double* im, int a, int b, double wr,
                                             double wi) {
  const double tr = re[b] * wr - im[b] * wi;
  const double ti = re[b] * wi + im[b] * wr;
  const double ar = re[a], ai = im[a];
  re[a] = ar + tr;
  im[a] = ai + ti;
  re[b] = ar - tr;
  im[b] = ai - ti;
}

// All stages of a radix-2 decimation-in-time FFT of m points whose input is
// already in bit-reversed order. Stages whose half-length is at least W run
// W butterflies at a time.
template <int W>
[[gnu::always_inline]] inline void StagesBody(double* re, double* im, int m, const double* twRe,
                                              const double* twIm) {
  using D = typename Vec<W>::D;
  // Half-length 1: the twiddle is 1.
  for (int s = 0; s + 1 < m; s += 2) {
    // The first stage combines pairs (s, s+1) by plain sum and difference, because their twiddle
    // is 1.
    const double ar = re[s], ai = im[s], br = re[s + 1], bi = im[s + 1];
    re[s] = ar + br;
    im[s] = ai + bi;
    re[s + 1] = ar - br;
    im[s + 1] = ai - bi;
  }
  int h = 2;
  // Stages narrower than the vector width go one butterfly at a time. With W = 4 that is only h =
  // 2; with W = 2 this loop does nothing.
  for (; h < m && h < W; h <<= 1)
    for (int s = 0; s < m; s += 2 * h)
      for (int k = 0; k < h; ++k)
        Butterfly(re, im, s + k, s + k + h, twRe[h - 1 + k], twIm[h - 1 + k]);
  // From here h is a power of two no smaller than W. Each group of W butterflies at k..k+W-1
  // therefore stays inside one half, and its twiddles lie next to each other in the table.
  for (; h < m; h <<= 1)
    for (int s = 0; s < m; s += 2 * h)
      for (int k = 0; k < h; k += W) {
        double* const ra = re + s + k;
        double* const ia = im + s + k;
        D wr, wi, ar, ai, br, bi;
        // memcpy loads and stores W doubles at once without needing aligned addresses in re, im or
        // the tables.
        std::memcpy(&wr, twRe + h - 1 + k, sizeof wr);
        std::memcpy(&wi, twIm + h - 1 + k, sizeof wi);
        std::memcpy(&ar, ra, sizeof ar);
        std::memcpy(&ai, ia, sizeof ai);
        std::memcpy(&br, ra + h, sizeof br);
        std::memcpy(&bi, ia + h, sizeof bi);
        const D tr = br * wr - bi * wi;
        const D ti = br * wi + bi * wr;
        const D sums[4] = {ar + tr, ai + ti, ar - tr, ai - ti};
        std::memcpy(ra, &sums[0], sizeof ar);
        std::memcpy(ia, &sums[1], sizeof ai);
        std::memcpy(ra + h, &sums[2], sizeof br);
        std::memcpy(ia + h, &sums[3], sizeof bi);
      }
}

void StagesPortable(double* re, double* im, int m, const double* twRe, const double* twIm) {
  StagesBody<2>(re, im, m, twRe, twIm);
}

#if defined(__x86_64__) && defined(__GNUC__)
// Only this function is compiled for AVX2, so the rest of the program runs on any x86-64. Use
// picks it only after the CPU reports AVX2.
__attribute__((target("avx2"))) void StagesAvx2(double* re, double* im, int m, const double* twRe,
                                                const double* twIm) {
  StagesBody<4>(re, im, m, twRe, twIm);
}
#endif

}  // namespace

RealFft::RealFft(int n)
    : n_(n), m_(n / 2), re_(m_), im_(m_), stageRe_(m_), stageIm_(m_), split_(m_), reversed_(m_) {
  // turn(k) is exp(-2 pi i k / n), with the forward transform's negative sign.
  const auto turn = [n](int k) {
    return std::polar(1.0, -2 * std::numbers::pi * k / static_cast<double>(n));
  };
  // split_[k] is the factor w that Bin multiplies the odd spectrum by for bin k.
  for (int k = 0; k < m_; ++k) split_[k] = turn(k);
  // exp(-2 pi i k / 2h) = exp(-2 pi i k (n / 2h) / n): the same values as
  // every (n / 2h)-th entry of the split's table.
  for (int h = 1; h < m_; h <<= 1)
    for (int k = 0; k < h; ++k) {
      const std::complex<double> w = turn(k * (n / (2 * h)));
      // Stage h keeps its h twiddles at h-1 .. 2h-2. For m = 8 that puts h = 1 at 0, h = 2 at 1..2
      // and h = 4 at 3..6, which is m - 1 entries in all.
      stageRe_[h - 1 + k] = w.real();
      stageIm_[h - 1 + k] = w.imag();
    }
  const uint32_t m = static_cast<uint32_t>(m_);
  // Counts j upward in mirrored bit order: each step adds one at the top bit and carries downward.
  // For m = 8 it gives 1 -> 4, 2 -> 2, 3 -> 6, 4 -> 1. The loops take m_ as a power of two.
  for (uint32_t i = 1, j = 0; i < m; ++i) {
    uint32_t bit = m >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    reversed_[i] = j;
  }
  // The fastest routine the CPU supports is the default. Use can switch it later.
  Use(Build::Best);
}

void RealFft::Use(Build build) {
  stages_ = StagesPortable;
#if defined(__x86_64__) && defined(__GNUC__)
  // Fills the CPU feature data that __builtin_cpu_supports reads on the next line.
  __builtin_cpu_init();
  // Any build other than Best keeps the portable stages, even on an AVX2 machine.
  if (build == Build::Best && __builtin_cpu_supports("avx2")) stages_ = StagesAvx2;
#else
  (void)build;
#endif
}

void RealFft::Run(std::span<const double> in) {
  double* const re = re_.data();
  double* const im = im_.data();
  // in must hold at least 2 * m_ values. Pair k goes to its bit-reversed slot, which is the order
  // the in-place stages expect.
  for (int k = 0; k < m_; ++k) {
    const uint32_t j = reversed_[k];
    re[j] = in[2 * k];
    im[j] = in[2 * k + 1];
  }
  stages_(re, im, m_, stageRe_.data(), stageIm_.data());
}

// re_ and im_ hold E + iO, E and O the spectra of the even and odd values;
// bin k is E + w O.
std::complex<double> RealFft::Bin(int k) const {
  // Bins 0 and m_ fold the packed DC terms into E(0) + O(0) and E(0) - O(0). Both are real.
  if (k == 0) return re_[0] + im_[0];
  if (k == m_) return re_[0] - im_[0];
  const double aRe = re_[k], aIm = im_[k];
  // b is the conjugate of packed bin m - k. Half the sum of a and b gives E(k), and half their
  // difference, turned by -i, gives O(k).
  const double bRe = re_[m_ - k], bIm = -im_[m_ - k];
  const double evenRe = (aRe + bRe) * 0.5, evenIm = (aIm + bIm) * 0.5;
  const double oddRe = (aIm - bIm) * 0.5, oddIm = (bRe - aRe) * 0.5;
  const std::complex<double> w = split_[k];
  return {evenRe + oddRe * w.real() - oddIm * w.imag(),
          evenIm + oddRe * w.imag() + oddIm * w.real()};
}

void RealFft::Transform(std::span<const double> in, std::span<std::complex<double>> out) {
  Run(in);
  // Writes m_ + 1 bins, 0 through the Nyquist bin, so out must hold at least that many.
  for (int k = 0; k <= m_; ++k) out[k] = Bin(k);
}

void RealFft::Power(std::span<const double> in, int first, std::span<double> out) {
  Run(in);
  for (size_t i = 0; i < out.size(); ++i) {
    const int k = first + static_cast<int>(i);
    // Bins past m_ (the Nyquist bin) read as zero power, so a requested range may run off the top
    // of the spectrum.
    if (k > m_) {
      out[i] = 0;
      continue;
    }
    const std::complex<double> bin = Bin(k);
    // The squared magnitude, with no scaling for n or for the window.
    out[i] = bin.real() * bin.real() + bin.imag() * bin.imag();
  }
}

std::vector<double> HannWindow(int n) {
  std::vector<double> w(n);
  // Dividing by n rather than n - 1 gives the periodic window. w[0] is 0 and, for even n, w[n/2]
  // is 1.
  for (int i = 0; i < n; ++i) w[i] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / n);
  return w;
}

}  // namespace tessaro::cli
