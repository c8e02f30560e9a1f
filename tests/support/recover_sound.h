// SPDX-License-Identifier: GPL-3.0-or-later
// Sounds of our own for the way back: a picture (photo-like or busy) made
// into a sound as the converter makes it, with a receiver tuned off, white
// noise at an SNR in the picture's band, and silence before it, as asked.
// The recover tests and the bench's tally of rows found make them alike.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "core/params.h"
#include "core/synthesis.h"
#include "tests/support/sound.h"

namespace tessaro::test {

// A picture with what photos have: smooth shading, a bright disc, a dark
// bar, fine texture; lit to its edges, so the band shows where it ends.
inline int Photo(int c, int r, int width, int height) {
  double v = 60 + 120.0 * c / width + 40 * std::sin(r * 0.05);
  const double dx = c - width * 0.6, dy = r - height * 0.4;
  if (dx * dx + dy * dy < width * width / 20.0) v = 240;
  if (c > width / 5 && c < width / 3 && r > height / 2) v = 10;
  v += 25 * std::sin(c * 0.9 + r * 0.37);
  return std::clamp(static_cast<int>(v), 0, 255);
}

struct MadeSound {
  std::vector<float> samples;
  std::vector<uint8_t> levels;  // the raster, rows top first
  int width = 0, height = 0;
  int32_t lowFreq = 0;
};

struct SoundSetup {
  int32_t center = 1500, bandwidth = 1900, deltaF = 15, duration = 30;
  int height = 233;
  double offsetHz = 0;     // the receiver tuned off
  double snrDb = 1000;     // white noise, measured in the picture's band
  double leadSeconds = 0;  // noise before the sound starts
  uint64_t seed = 1;
  bool busy = false;  // independent random levels in place of the photo
};

inline MadeSound MakeSound(const SoundSetup& setup) {
  ConversionParameters p;
  p.Center10Hz = setup.center / 10;
  p.Bandwidth10Hz = setup.bandwidth / 10;
  p.DeltaF = setup.deltaF;
  p.Duration = setup.duration;
  SharedState s;
  s.Carriers = CarriersFor(p);
  s.LowFreq = (p.Center10Hz - p.Bandwidth10Hz / 2) * 10;
  s.HighFreq = s.LowFreq + p.Bandwidth10Hz * 10;
  MadeSound m;
  m.width = s.Carriers;
  m.height = setup.height;
  m.lowFreq = s.LowFreq;
  std::mt19937_64 levels(setup.seed + 7);
  LayPicture(s, m.width, m.height, [&](int c, int r) {
    return setup.busy ? static_cast<int>(levels() % 256) : Photo(c, r, m.width, m.height);
  });
  for (int r = 0; r < m.height; ++r)
    for (int c = 0; c < m.width; ++c) m.levels.push_back(s.Raster.at(c + 1, r + 1));
  Prepare(p, s, setup.seed);
  for (float& step : s.CarrierStep)
    step = static_cast<float>(step + 2 * M_PI * setup.offsetHz / SampleRate);
  CollectSink sink;
  SynthesizeWaterfall(s, sink);
  std::mt19937_64 random(setup.seed);
  const auto lead = static_cast<size_t>(setup.leadSeconds * SampleRate);
  m.samples.assign(lead, 0.0f);
  double power = 0;
  for (const int16_t v : sink.samples) {
    m.samples.push_back(v / 32768.0f);
    power += (v / 32768.0) * (v / 32768.0);
  }
  power /= static_cast<double>(sink.samples.size());
  // White noise over 0..5512 Hz whose share in the band is the signal's
  // power over the SNR.
  const double inBand = power / std::pow(10, setup.snrDb / 10);
  const double sigma = std::sqrt(inBand * (SampleRate / 2.0) / setup.bandwidth);
  std::normal_distribution<float> noise(0, static_cast<float>(sigma));
  for (float& v : m.samples) v += noise(random);
  return m;
}

inline double Correlation(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  double ma = 0, mb = 0;
  for (size_t i = 0; i < a.size(); ++i) ma += a[i], mb += b[i];
  ma /= static_cast<double>(a.size());
  mb /= static_cast<double>(b.size());
  double ab = 0, aa = 0, bb = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    ab += (a[i] - ma) * (b[i] - mb);
    aa += (a[i] - ma) * (a[i] - ma);
    bb += (b[i] - mb) * (b[i] - mb);
  }
  return ab / std::sqrt(aa * bb);
}

}  // namespace tessaro::test
