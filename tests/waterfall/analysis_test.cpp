// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

#include "waterfall/analysis.h"
#include "waterfall/fft.h"

namespace tessaro::waterfall {
namespace {

TEST(RealFft, MatchesTheDirectTransformInEveryBuild) {
  for (int n : {2, 4, 8, 16, 32, 256, 4096}) {
    std::mt19937 gen(n);
    std::uniform_real_distribution<double> d(-1, 1);
    std::vector<double> x(n);
    for (double& v : x) v = d(gen);
    std::vector<std::complex<double>> fast(n / 2 + 1), portable(n / 2 + 1);
    RealFft fft(n);
    fft.Transform(x, fast);
    // A copy (the tables shared, its own buffers) gives the same.
    std::vector<std::complex<double>> copied(n / 2 + 1);
    RealFft copy = fft;
    copy.Transform(x, copied);
    EXPECT_EQ(copied, fast) << "n = " << n;
    fft.Use(RealFft::Build::Portable);
    fft.Transform(x, portable);
    // The vector builds must not change a bit.
    EXPECT_EQ(fast, portable) << "n = " << n;
    // Every bin of the small sizes (each butterfly of every stage shows in
    // some bin), bins 7 apart of the largest, and the last bin, which the
    // even-odd split makes apart from the others.
    double worst = 0;
    for (int k = 0; k <= n / 2; k += n > 256 ? 7 : 1) {
      std::complex<double> sum = 0;
      for (int t = 0; t < n; ++t)
        sum += x[t] * std::polar(1.0, -2 * std::numbers::pi * double(k) * t / n);
      worst = std::max(worst, std::abs(sum - fast[k]));
    }
    EXPECT_LT(worst, 1e-9 * n) << "n = " << n;
    std::complex<double> nyquist = 0;
    for (int t = 0; t < n; ++t) nyquist += t % 2 ? -x[t] : x[t];
    EXPECT_LT(std::abs(nyquist - fast[n / 2]), 1e-9 * n) << "n = " << n;
    // The power of a range of bins, past the last one too.
    std::vector<double> power(n / 2 + 2, -1.0);
    fft.Power(x, 1, power);
    EXPECT_EQ(power[0], std::norm(fast[1])) << "n = " << n;
    EXPECT_EQ(power[n / 2 - 1], std::norm(fast[n / 2])) << "n = " << n;
    EXPECT_EQ(power[n / 2], 0.0) << "n = " << n;
  }
}

TEST(MeasureSound, LevelsClippingAndTheBandOfAKnownSignal) {
  // Two tones of equal power at 1000 and 2000 Hz, 3 s, each of amplitude
  // 8000, plus 5 samples at the clip level.
  const int count = 3 * 11025;
  std::vector<int16_t> s(count);
  for (int i = 0; i < count; ++i)
    s[i] = static_cast<int16_t>(
        std::lround(8000 * std::sin(2 * std::numbers::pi * 1000 * i / 11025.0) +
                    8000 * std::sin(2 * std::numbers::pi * 2000 * i / 11025.0)));
  for (int i = 0; i < 5; ++i) s[100 + i * 1000] = i % 2 ? -32700 : 32700;
  const SoundFigures f = MeasureSound(s);
  EXPECT_EQ(f.sampleCount, count);
  EXPECT_DOUBLE_EQ(f.seconds, 3.0);
  EXPECT_EQ(f.peak, 32700);
  EXPECT_EQ(f.clipped, 5);
  ASSERT_TRUE(f.peakDbfs && f.rmsDbfs && f.crestDb);
  EXPECT_NEAR(*f.peakDbfs, 20 * std::log10(32700 / 32768.0), 1e-9);
  // RMS of two tones of amplitude 8000: 8000; the clipped samples add little.
  EXPECT_NEAR(*f.rmsDbfs, 20 * std::log10(8000 / 32768.0), 0.1);
  EXPECT_NEAR(*f.crestDb, *f.peakDbfs - *f.rmsDbfs, 1e-9);
  // Half the power at each tone: 0.5% of it lies just inside each end.
  ASSERT_TRUE(f.occupiedLow && f.occupiedHigh);
  EXPECT_NEAR(*f.occupiedLow, 1000, 6);
  EXPECT_NEAR(*f.occupiedHigh, 2000, 6);
}

TEST(MeasureSound, SilenceHasNoLevelAndNoBand) {
  const std::vector<int16_t> s(20000, 0);
  const SoundFigures f = MeasureSound(s);
  EXPECT_EQ(f.peak, 0);
  EXPECT_FALSE(f.peakDbfs || f.rmsDbfs || f.crestDb || f.occupiedLow);
}

}  // namespace
}  // namespace tessaro::waterfall
