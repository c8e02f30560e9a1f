// SPDX-License-Identifier: GPL-3.0-or-later
#include "waterfall/recover.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <complex>
#include <cstdio>
#include <numeric>
#include <stdexcept>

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
  double binHz = 0;
  int frames = 0;
  int size = 0;
  // The power of a sample of the noise, from the spectrum's median bin
  // (most bins of a recording hold no carrier).
  double NoisePerSample() const {
    // A sum of f frames' powers is chi-squared with 2f degrees: its median
    // is about (1 - 1/9f)^3 of its mean.
    const double f = std::max(frames, 1);
    return Median(power) / std::pow(1 - 1 / (9 * f), 3) / f / (3.0 * size / 8);
  }
};

FineSpectrum Spectrum(std::span<const float> x, int rate) {
  const int n = static_cast<int>(
      std::min<uint64_t>(std::bit_ceil(static_cast<uint64_t>(rate / FineBinHz)), 1 << 20));
  RealFft fft(n);
  const std::vector<double> hann = HannWindow(n);
  std::vector<double> frame(static_cast<size_t>(n));
  FineSpectrum s;
  s.binHz = static_cast<double>(rate) / n;
  s.power.assign(static_cast<size_t>(n / 2 + 1), 0.0);
  std::vector<double> p(s.power.size());
  int frames = 0;
  const auto len = static_cast<int64_t>(x.size());
  for (int64_t start = 0; frames == 0 || start + n / 2 < len; start += n / 2, ++frames) {
    for (int i = 0; i < n; ++i)
      frame[i] = start + i < len ? x[static_cast<size_t>(start + i)] * hann[i] : 0.0;
    fft.Power(frame, 0, p);
    for (size_t k = 0; k < p.size(); ++k) s.power[k] += p[k];
  }
  s.frames = frames;
  s.size = n;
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
  const auto amplitudeAt = [&](double hz) {
    const auto p = PeakIn(s, hz - 0.2, hz + FractionHz + 0.2);
    return p ? std::sqrt(p->second) : 0.0;
  };
  // First by the lit carriers the comb holds (less those just outside it):
  // a comb moved by whole spacings holds as many where the picture's edges
  // are dark, so of those the smallest correction; then, within 2 Hz of it,
  // by their amplitudes.
  // Lit: above the noise, and within 30 dB of the strongest carrier (a
  // clean sound's own side bands stand above its floor).
  const double strongest = *std::max_element(s.power.begin(), s.power.end());
  const double lit = std::max(Median(s.power) * std::pow(10, LitDb / 10), strongest * 1e-3);
  const auto litAt = [&](double hz) {
    const auto p = PeakIn(s, hz - 0.2, hz + FractionHz + 0.2);
    return p && p->second > lit ? 1 : 0;
  };
  int mostLit = -1;
  offset = 0;
  for (double off = -MaxOffsetHz; off <= MaxOffsetHz; off += s.binHz) {
    int count = 0;
    for (int i = 1; i <= carriers; ++i) count += litAt(place(i) + off);
    for (int i = -4; i <= 0; ++i) count -= litAt(place(i) + off);
    for (int i = carriers + 1; i <= carriers + 5; ++i) count -= litAt(place(i) + off);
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

// Without settings: the longest run of peaks evenly spaced as our carriers
// are (13..25 Hz apart, dark ones missing), gaps filled.
std::vector<double> CarriersFound(const FineSpectrum& s) {
  // Above the noise, and within 40 dB of the strongest carrier (a clean
  // sound's floor is so low that its faint products would stand out too).
  const double strongest = *std::max_element(s.power.begin(), s.power.end());
  const double lit = std::max(Median(s.power) * std::pow(10, LitDb / 10), strongest * 1e-4);
  const int reach = std::max(1, static_cast<int>(6 / s.binHz));
  std::vector<double> peaks;
  const int last = static_cast<int>(s.power.size()) - 1;
  for (int k = 1; k < last; ++k) {
    if (s.power[k] < lit) continue;
    bool top = true;
    for (int d = -reach; d <= reach && top; ++d)
      if (d != 0 && k + d >= 0 && k + d <= last && s.power[k + d] > s.power[k]) top = false;
    if (top)
      if (const auto p = PeakIn(s, (k - 1) * s.binHz, (k + 1) * s.binHz)) peaks.push_back(p->first);
  }
  std::vector<double> gaps;
  for (size_t i = 1; i < peaks.size(); ++i)
    if (const double d = peaks[i] - peaks[i - 1]; d >= 12 && d <= 26) gaps.push_back(d);
  if (gaps.size() < 2) throw std::runtime_error("no carriers of a picture stand out in it");
  const double spacing = Median(gaps);
  // Runs of peaks a whole number of spacings apart (up to 12: dark ones).
  size_t bestFrom = 0, bestTo = 0, from = 0;
  for (size_t i = 1; i <= peaks.size(); ++i) {
    bool joined = false;
    if (i < peaks.size()) {
      const double steps = (peaks[i] - peaks[i - 1]) / spacing;
      joined = std::round(steps) >= 1 && std::round(steps) <= 12 &&
               std::abs(steps - std::round(steps)) * spacing < 1.5 + 0.1 * std::round(steps);
    }
    if (!joined) {
      if (i - from > bestTo - bestFrom) bestFrom = from, bestTo = i;
      from = i;
    }
  }
  if (bestTo - bestFrom < 2) throw std::runtime_error("no carriers of a picture stand out in it");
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

// Each carrier brought down to 0 Hz and summed over blocks of `block`
// samples: its slowly changing amplitude and phase, at rate / block.
// Kept as float: a minute of a 200-carrier sound is 12 million of them.
using Blocks = std::vector<std::complex<float>>;

std::vector<Blocks> Baseband(std::span<const float> x, int rate, const std::vector<double>& hz,
                             int block) {
  const size_t carriers = hz.size();
  const size_t blocks = x.size() / static_cast<size_t>(block);
  std::vector<Blocks> z(carriers, Blocks(blocks));
  // Within a block each sample meets the same turns of each carrier: a
  // table, sample by sample, carrier after carrier; the block's own turn
  // is applied to the sum.
  std::vector<float> tableRe(static_cast<size_t>(block) * carriers),
      tableIm(static_cast<size_t>(block) * carriers);
  std::vector<Complex> phase(carriers, 1.0), step(carriers);
  for (size_t c = 0; c < carriers; ++c) {
    const double w = 2 * M_PI * hz[c] / rate;
    for (int k = 0; k < block; ++k) {
      tableRe[k * carriers + c] = static_cast<float>(std::cos(w * k));
      tableIm[k * carriers + c] = static_cast<float>(-std::sin(w * k));
    }
    step[c] = std::polar(1.0, -w * block);
  }
  std::vector<float> ar(carriers), ai(carriers);
  for (size_t m = 0; m < blocks; ++m) {
    std::fill(ar.begin(), ar.end(), 0.0f);
    std::fill(ai.begin(), ai.end(), 0.0f);
    for (int k = 0; k < block; ++k) {
      const float v = x[m * block + k];
      const float* re = tableRe.data() + k * carriers;
      const float* im = tableIm.data() + k * carriers;
      for (size_t c = 0; c < carriers; ++c) {
        ar[c] += v * re[c];
        ai[c] += v * im[c];
      }
    }
    for (size_t c = 0; c < carriers; ++c) {
      const Complex sum = phase[c] * Complex(ar[c], ai[c]);
      z[c][m] = {static_cast<float>(sum.real()), static_cast<float>(sum.imag())};
      phase[c] *= step[c];
    }
    // Keep the turns on the unit circle.
    if (m % 256 == 255)
      for (Complex& p : phase) p /= std::abs(p);
  }
  return z;
}

// A low-pass of the blocks (a windowed sinc, a second and a half long):
// a carrier's own glides pass, its beats with its neighbours, a spacing
// less a hertz and more, do not.
std::vector<Complex> LowPass(const std::vector<Complex>& z, double blockRate, double cutoffHz) {
  const double cut = cutoffHz / blockRate;  // cycles a block
  const int half = static_cast<int>(std::ceil(0.8 * blockRate));
  std::vector<double> taps(static_cast<size_t>(2 * half + 1));
  double sum = 0;
  for (int i = -half; i <= half; ++i) {
    const double sinc = i == 0 ? 2 * cut : std::sin(2 * M_PI * cut * i) / (M_PI * i);
    const double x = M_PI * i / (half + 1);
    const double w = 0.42 + 0.5 * std::cos(x) + 0.08 * std::cos(2 * x);  // Blackman
    taps[static_cast<size_t>(i + half)] = sinc * w;
    sum += sinc * w;
  }
  const auto n = static_cast<int>(z.size());
  std::vector<Complex> out(z.size());
  for (int m = 0; m < n; ++m) {
    Complex acc = 0;
    const int from = std::max(-half, -m), to = std::min(half, n - 1 - m);
    for (int i = from; i <= to; ++i)
      acc += taps[static_cast<size_t>(i + half)] * z[static_cast<size_t>(m + i)];
    out[static_cast<size_t>(m)] = acc / sum;
  }
  return out;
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
        upper_(rows, 0.0) {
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
  template <typename T>
  double Solve(const std::vector<std::complex<T>>& z, std::vector<Complex>& x) const {
    x.assign(static_cast<size_t>(rows_), Complex{});
    for (size_t m = 0; m < rowOf_.size() && m < z.size(); ++m) {
      const int p = rowOf_[m];
      if (p < 0) continue;
      const Complex v(z[m].real(), z[m].imag());
      x[p] += (1 - fadeOf_[m]) * v;
      if (p + 1 < rows_) x[p + 1] += fadeOf_[m] * v;
    }
    const std::vector<Complex> b = x;
    for (int p = 1; p < rows_; ++p) x[p] -= factor_[p] * x[p - 1];
    x[rows_ - 1] /= pivot_[rows_ - 1];
    for (int p = rows_ - 2; p >= 0; --p) x[p] = (x[p] - upper_[p] * x[p + 1]) / pivot_[p];
    double explained = 0;
    for (int p = 0; p < rows_; ++p) explained += (std::conj(x[p]) * b[p]).real();
    return explained;
  }

 private:
  int rows_;
  std::vector<int> rowOf_;
  std::vector<double> fadeOf_;
  std::vector<double> diag_, upper_, factor_, pivot_;
};

struct Rhythm {
  double rowBlocks = 0;   // a row's length in blocks
  double startBlock = 0;  // where the first row starts
  int rows = 0;
  std::vector<size_t> changing;  // the carriers that change most
};

// The rows. Every carrier's amplitude glides within a row and is still at
// the joins, so the summed squared changes swell and fall once a row: the
// sharpest such rhythms are the candidates (with the duration given, the
// preset's row lengths for it). Each is then laid over the blocks as the
// crossfade model, and the one that explains the most of the most
// changing carriers, less what its extra rows would explain of noise alone,
// wins.
Rhythm FindRows(const std::vector<std::vector<Complex>>& z, double blockRate, double cutoffHz,
                double noisePerBlock, const RecoverSettings& set) {
  const size_t blocks = z.empty() ? 0 : z[0].size();
  std::vector<double> change(blocks, 0.0), energy(blocks, 0.0);
  std::vector<std::pair<double, size_t>> changing;  // (variance, carrier)
  // Without the beats, which no arrangement of rows explains.
  std::vector<std::vector<Complex>> smooth(z.size());
  for (size_t c = 0; c < z.size(); ++c) {
    smooth[c] = LowPass(z[c], blockRate, cutoffHz);
    std::vector<double> a(blocks);
    for (size_t m = 0; m < blocks; ++m) a[m] = std::abs(smooth[c][m]);
    double mean = 0, square = 0;
    for (size_t m = 1; m + 1 < blocks; ++m) {
      const double d = a[m + 1] - a[m - 1];
      change[m] += d * d;
      energy[m] += a[m] * a[m];
      mean += a[m];
      square += a[m] * a[m];
    }
    mean /= std::max<size_t>(blocks, 1);
    changing.push_back({square / std::max<size_t>(blocks, 1) - mean * mean, c});
  }
  const double mean =
      std::accumulate(change.begin(), change.end(), 0.0) / std::max<size_t>(blocks, 1);
  for (double& c : change) c -= mean;
  const auto component = [&](double periodBlocks) {
    Complex acc = 0;
    const Complex step = std::polar(1.0, -2 * M_PI / periodBlocks);
    Complex turn = 1;
    for (size_t m = 0; m < blocks; ++m) {
      acc += change[m] * turn;
      turn *= step;
      if (m % 1024 == 1023) turn /= std::abs(turn);
    }
    return acc;
  };
  // The changes' spectrum, whitened: each bin against the mean of the bins
  // around it, so the picture's own slow changes, strong but spread, do not
  // pass for a rhythm.
  const int n = static_cast<int>(std::bit_ceil(std::max<size_t>(blocks, 2) * 4));
  RealFft fft(n);
  std::vector<double> padded(static_cast<size_t>(n), 0.0), power(static_cast<size_t>(n / 2 + 1));
  std::copy(change.begin(), change.end(), padded.begin());
  fft.Power(padded, 0, power);
  std::vector<double> sums(power.size() + 1, 0.0);
  for (size_t k = 0; k < power.size(); ++k) sums[k + 1] = sums[k] + power[k];
  const auto sharpness = [&](double bin) {
    const auto k = static_cast<int>(std::lround(bin));
    if (k < 8 || k + 8 >= static_cast<int>(power.size())) return 0.0;
    const int reach = std::max(12, k / 10);
    const int lo = std::max(1, k - reach),
              hi = std::min(static_cast<int>(power.size()) - 1, k + reach);
    const double around = (sums[k - 3] - sums[lo]) + (sums[hi + 1] - sums[k + 4]);
    const int count = (k - 3 - lo) + (hi - k - 3);
    const double peak = std::max({power[k - 1], power[k], power[k + 1]});
    return count > 0 && around > 0 ? peak / (around / count) : 0.0;
  };

  // Where the sound is: the first to the last block with carriers in it.
  const double strongest = *std::max_element(energy.begin(), energy.end());
  size_t first = 0, last = blocks;
  while (first < blocks && energy[first] < strongest * 1e-3) ++first;
  while (last > first && energy[last - 1] < strongest * 1e-3) --last;
  std::vector<double> energySums(blocks + 1, 0.0);
  for (size_t m = 0; m < blocks; ++m) energySums[m + 1] = energySums[m] + energy[m];

  // The candidates, as (row length, rows).
  std::vector<std::pair<double, int>> candidates;
  const double fastest = blockRate / cutoffHz;  // faster rows cannot be told
  // Our sounds last whole seconds: a sound that does is taken for one.
  std::optional<int32_t> duration = set.durationS;
  if (const double seconds = (last - first) / blockRate;
      !duration && std::abs(seconds - std::round(seconds)) < 0.2 && std::round(seconds) >= 1 &&
      std::round(seconds) <= RangeOf(Param::Duration).max)
    duration = static_cast<int32_t>(std::round(seconds));
  if (duration) {
    for (int rows = set.rows.value_or(1); rows <= set.rows.value_or(MaxRows); ++rows) {
      const double period =
          static_cast<double>(*duration * SampleRate / rows) / PresetRate * blockRate;
      if ((period >= fastest || set.rows) && rows * period <= blocks + period / 2)
        candidates.push_back({period, rows});
    }
  } else if (set.rows) {
    candidates.push_back({(last - first) / static_cast<double>(*set.rows), *set.rows});
  } else {
    std::vector<std::pair<double, double>> lines;  // (sharpness, period)
    for (int k = 8; k < n / 4; ++k) {
      const double period = n / static_cast<double>(k);
      if (period >= fastest && period <= (last - first) / 2.0)
        lines.push_back({sharpness(k), period});
    }
    std::sort(lines.rbegin(), lines.rend());
    for (size_t i = 0; i < lines.size() && i < 12; ++i)
      for (const double f : {1.0, 2.0, 0.5}) {
        double period = lines[i].second * f;
        if (period < fastest) continue;
        // Finer: the strongest component near it.
        double strongestPart = 0, fine = period;
        for (double p = period * 0.99; p <= period * 1.01; p *= 1.0005)
          if (const double s = std::abs(component(p)); s > strongestPart) {
            strongestPart = s;
            fine = p;
          }
        const int rows = static_cast<int>(std::lround((last - first) / fine));
        if (rows >= 1) candidates.push_back({fine, rows});
      }
  }
  if (candidates.empty()) throw std::runtime_error("no rows of a picture found in it");

  // The most changing carriers.
  std::sort(changing.rbegin(), changing.rend());
  changing.resize(std::min<size_t>(changing.size(), 24));
  const double noise = changing.size() * noisePerBlock;
  std::vector<Complex> x;
  // What a model explains beyond what its rows would explain of noise
  // alone. (The beats of neighbouring carriers are no noise: a model of
  // shorter rows explains a little more of them, so where rows shorter than
  // the true ones fit the sound too, they may win; --rows settles it.)
  const auto score = [&](double period, double start, int rows) {
    const CrossfadeFit fit(blocks, period, start, rows);
    double explained = 0;
    for (const auto& [variance, c] : changing) explained += fit.Solve(z[c], x);
    return explained - rows * noise;
  };
  // Where each candidate is roughly placed: with the duration, the stretch
  // of its length with the most in it; else where the sound starts.
  const auto roughStart = [&](double period, int rows) {
    const double length = rows * period;
    double rough = first;
    if (duration) {
      double most = -1;
      for (double at = 0; at + length <= blocks + period / 2; at += period / 2) {
        const auto a = static_cast<size_t>(at);
        const auto b = std::min(blocks, static_cast<size_t>(at + length));
        if (energySums[b] - energySums[a] > most) {
          most = energySums[b] - energySums[a];
          rough = at;
        }
      }
    }
    return rough;
  };
  // A first look with a few carriers and the rough starts keeps the most
  // likely candidates; they are then placed to a quarter of a row with all
  // the changing carriers.
  if (candidates.size() > 12) {
    const std::vector<std::pair<double, size_t>> few(
        changing.begin(), changing.begin() + std::min<ptrdiff_t>(12, changing.size()));
    std::vector<std::pair<double, size_t>> ranked;  // (score, candidate)
    for (size_t i = 0; i < candidates.size(); ++i) {
      const auto& [period, rows] = candidates[i];
      const double rough = roughStart(period, rows);
      double bestHere = -1e300;
      for (const double start :
           {rough - period / 4, rough, rough + period / 4, rough + period / 2}) {
        const CrossfadeFit fit(blocks, period, start, rows);
        double explained = 0;
        for (const auto& [variance, c] : few) explained += fit.Solve(z[c], x);
        bestHere = std::max(bestHere, explained - rows * noisePerBlock * few.size());
      }
      ranked.push_back({bestHere, i});
    }
    std::sort(ranked.rbegin(), ranked.rend());
    std::vector<std::pair<double, int>> kept;
    for (size_t i = 0; i < 12; ++i) kept.push_back(candidates[ranked[i].second]);
    candidates = kept;
  }
  Rhythm best;
  double bestScore = -1e300;
  for (const auto& [period, rows] : candidates) {
    const double rough = roughStart(period, rows);
    for (int step = -2; step <= 2; ++step) {
      const double start = rough + step * period / 4;
      if (start < -period / 2) continue;
      if (const double s = score(period, start, rows); s > bestScore) {
        bestScore = s;
        best = {period, start, rows, {}};
      }
    }
  }
  // Without the duration the row's length is free: finer, to a thousandth.
  if (!duration) {
    const Rhythm found = best;
    for (int step = -10; step <= 10; ++step) {
      const double period = found.rowBlocks * (1 + step * 0.001);
      const double start = found.startBlock - step * 0.001 * found.rowBlocks * found.rows / 2;
      const int rows = static_cast<int>(std::lround((last - start) / period));
      if (const double s = score(period, start, rows); s > bestScore) {
        bestScore = s;
        best = {period, start, rows, {}};
      }
    }
  }
  for (const auto& [variance, c] : changing) best.changing.push_back(c);
  // The start to a fiftieth of a row.
  const Rhythm found = best;
  for (int step = -12; step <= 12; ++step) {
    const double start = found.startBlock + step * found.rowBlocks / 50;
    if (const double s = score(found.rowBlocks, start, found.rows); s > bestScore) {
      bestScore = s;
      best.startBlock = start;
    }
  }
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

  // Blocks of about a millisecond: far shorter than any row.
  const int block = std::max(1, rate / 1000);
  const double blockRate = static_cast<double>(rate) / block;
  const auto z = Baseband(x, rate, pic.carrierHz, block);
  // The rows are looked for in blocks ten times as long.
  constexpr int Coarse = 10;
  std::vector<std::vector<Complex>> coarse(z.size());
  // Each a triangle of two blocks' width: a plain sum would let through,
  // near 0 Hz, every carrier close to a multiple of the coarse block rate
  // away (a model of shorter rows then follows those better than the true
  // one); the triangle's zeros there are double.
  for (size_t c = 0; c < z.size(); ++c) {
    const Blocks& zc = z[c];
    coarse[c].assign(zc.size() / Coarse, Complex{});
    const auto n = static_cast<ptrdiff_t>(zc.size());
    for (size_t j = 0; j < coarse[c].size(); ++j) {
      Complex sum = 0;
      for (int d = 0; d < 2 * Coarse; ++d) {
        const ptrdiff_t m = static_cast<ptrdiff_t>(j * Coarse) - Coarse / 2 + d;
        if (m < 0 || m >= n) continue;
        const double w = std::min(d + 1, 2 * Coarse - d) / static_cast<double>(Coarse);
        sum += w * Complex(zc[static_cast<size_t>(m)].real(), zc[static_cast<size_t>(m)].imag());
      }
      coarse[c][j] = sum;
    }
  }
  std::vector<double> gaps;
  for (size_t i = 1; i < pic.carrierHz.size(); ++i)
    gaps.push_back(pic.carrierHz[i] - pic.carrierHz[i - 1]);
  const double cutoff = 0.7 * (std::max(Median(gaps), 3.0) - FractionHz);
  Rhythm rhythm =
      FindRows(coarse, blockRate / Coarse, cutoff, spectrum.NoisePerSample() * block * Coarse, set);
  rhythm.rowBlocks *= Coarse;
  rhythm.startBlock *= Coarse;
  // And to a block, by halving steps.
  const int rows = rhythm.rows;
  {
    std::vector<Complex> x;
    const auto explainedAt = [&](double start) {
      const CrossfadeFit fit(z[0].size(), rhythm.rowBlocks, start, rows);
      double explained = 0;
      for (const size_t c : rhythm.changing) explained += fit.Solve(z[c], x);
      return explained;
    };
    double at = rhythm.startBlock, here = explainedAt(at);
    for (double step = Coarse / 2.0; step >= 1; step /= 2)
      for (const double to : {at - step, at + step})
        if (const double e = explainedAt(to); e > here) {
          here = e;
          at = to;
          break;
        }
    rhythm.startBlock = at;
  }
  pic.samplesPerRow = rhythm.rowBlocks * block;
  pic.startSeconds = rhythm.startBlock * block / rate;

  // Each level is its carrier's amplitude at its row's start, fitted to
  // the two rows it glides through.
  const CrossfadeFit fit(z[0].size(), rhythm.rowBlocks, rhythm.startBlock, rows);
  const int width = static_cast<int>(pic.carrierHz.size());
  std::vector<double> level(static_cast<size_t>(width) * rows, 0.0);
  std::vector<Complex> b;
  for (int col = 0; col < width; ++col) {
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
  }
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
