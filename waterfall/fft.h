// SPDX-License-Identifier: GPL-3.0-or-later
// The transform behind the spectrogram and the report's band: the spectrum
// of a frame of real values.
#pragma once

#include <complex>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace tessaro::waterfall {

// The spectrum of n real values (n a power of 2, at least 2): bins 0..n/2
// of the forward transform, no scaling. The even and odd values go into one
// complex radix-2 FFT of n/2 points, whose result is taken apart into the
// two halves' spectra: half the work of a complex FFT of the n values. The
// butterflies run on AVX2 vectors where the processor has them; every build
// rounds each product and sum on its own, so all of them give the same bits.
class RealFft {
 public:
  explicit RealFft(int n);
  // A copy shares the tables, which never change, and has buffers of its
  // own, fresh (what the other's hold is never read): one for each thread
  // that transforms frames of the same size while the other does.
  RealFft(const RealFft& other);
  RealFft(RealFft&&) = default;
  RealFft& operator=(const RealFft&) = default;
  RealFft& operator=(RealFft&&) = default;

  // cos(2 pi k / n), k < n/2: the tables' own, for a window of the size.
  std::span<const double> Cosines() const { return tables_->splitRe; }

  // in: n values; out: n/2 + 1 bins.
  void Transform(std::span<const double> in, std::span<std::complex<double>> out);
  // The power |X_k|^2 of bins first .. first + out.size() - 1; bins past
  // n/2 have none (0).
  void Power(std::span<const double> in, int first, std::span<double> out);

  // Which build runs the butterflies: the best this processor has, or the
  // portable one (for the tests that compare them).
  enum class Build { Best, Portable };
  void Use(Build build);

 private:
  using Stages = void (*)(double* re, double* im, int m, const double* twRe, const double* twIm);
  using Powers = void (*)(const double* re, const double* im, int m, const double* wRe,
                          const double* wIm, int from, int to, double* out);

  // Leaves the complex FFT of the even (real) and odd (imaginary) values in
  // re_ and im_.
  void Run(std::span<const double> in);

  struct Tables {
    explicit Tables(int n);
    // The butterflies' twiddles, stage by stage: the stage of half-length h
    // has exp(-2 pi i k / 2h), k < h, from index h - 1.
    std::vector<double> stageRe, stageIm;
    std::vector<double> splitRe, splitIm;  // exp(-2 pi i k / n), k < n/2
    std::vector<uint32_t> reversed;        // bit reversal of 0..n/2 - 1
  };

  int m_;
  std::vector<double> re_, im_;
  std::shared_ptr<const Tables> tables_;
  Stages stages_;
  Powers power_;
};

// The periodic Hann window of n points.
std::vector<double> HannWindow(int n);

}  // namespace tessaro::waterfall
