// SPDX-License-Identifier: GPL-3.0-or-later
#include "waterfall/recover.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "core/params.h"
#include "core/synthesis.h"
#include "tests/support/sound.h"

namespace tessaro::waterfall {
namespace {

// A picture with what photos have: smooth shading, a bright disc, a dark
// bar, fine texture; lit to its edges, so the band shows where it ends.
int Photo(int c, int r, int width, int height) {
  double v = 60 + 120.0 * c / width + 40 * std::sin(r * 0.05);
  const double dx = c - width * 0.6, dy = r - height * 0.4;
  if (dx * dx + dy * dy < width * width / 20.0) v = 240;
  if (c > width / 5 && c < width / 3 && r > height / 2) v = 10;
  v += 25 * std::sin(c * 0.9 + r * 0.37);
  return std::clamp(static_cast<int>(v), 0, 255);
}

struct Made {
  std::vector<float> samples;
  std::vector<uint8_t> levels;  // the raster, rows top first
  int width = 0, height = 0;
  int32_t lowFreq = 0;
};

struct Setup {
  int32_t center = 1500, bandwidth = 1900, deltaF = 15, duration = 30;
  int height = 233;
  double offsetHz = 0;     // the receiver tuned off
  double snrDb = 1000;     // white noise, measured in the picture's band
  double leadSeconds = 0;  // noise before the sound starts
  uint64_t seed = 1;
  bool busy = false;  // independent random levels in place of the photo
};

Made Make(const Setup& setup) {
  ConversionParameters p;
  p.Center10Hz = setup.center / 10;
  p.Bandwidth10Hz = setup.bandwidth / 10;
  p.DeltaF = setup.deltaF;
  p.Duration = setup.duration;
  SharedState s;
  s.Carriers = CarriersFor(p);
  s.LowFreq = (p.Center10Hz - p.Bandwidth10Hz / 2) * 10;
  s.HighFreq = s.LowFreq + p.Bandwidth10Hz * 10;
  Made m;
  m.width = s.Carriers;
  m.height = setup.height;
  m.lowFreq = s.LowFreq;
  std::mt19937_64 levels(setup.seed + 7);
  test::LayPicture(s, m.width, m.height, [&](int c, int r) {
    return setup.busy ? static_cast<int>(levels() % 256) : Photo(c, r, m.width, m.height);
  });
  for (int r = 0; r < m.height; ++r)
    for (int c = 0; c < m.width; ++c) m.levels.push_back(s.Raster.at(c + 1, r + 1));
  test::Prepare(p, s, setup.seed);
  for (float& step : s.CarrierStep)
    step = static_cast<float>(step + 2 * M_PI * setup.offsetHz / SampleRate);
  test::CollectSink sink;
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

double Correlation(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  double ma = 0, mb = 0;
  for (size_t i = 0; i < a.size(); ++i) ma += a[i], mb += b[i];
  ma /= a.size();
  mb /= b.size();
  double ab = 0, aa = 0, bb = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    ab += (a[i] - ma) * (b[i] - mb);
    aa += (a[i] - ma) * (a[i] - ma);
    bb += (b[i] - mb) * (b[i] - mb);
  }
  return ab / std::sqrt(aa * bb);
}

struct Case {
  const char* name;
  Setup setup;
  bool settingsGiven;
  double correlation;  // at least
  bool rowsGiven = false;
};

class Fidelity : public testing::TestWithParam<Case> {};

TEST_P(Fidelity, RecoversTheRaster) {
  const Case& c = GetParam();
  const Made m = Make(c.setup);
  RecoverSettings settings;
  if (c.settingsGiven) {
    settings.centerHz = c.setup.center;
    settings.bandwidthHz = c.setup.bandwidth;
    settings.deltaF = c.setup.deltaF;
    settings.durationS = c.setup.duration;
  }
  if (c.rowsGiven) settings.rows = c.setup.height;
  const RecoveredPicture got = RecoverPicture(m.samples, SampleRate, settings);
  ASSERT_EQ(got.width, m.width);
  ASSERT_EQ(got.height, m.height);
  const double r = Correlation(got.grey, m.levels);
  EXPECT_GE(r, c.correlation);
  if (c.settingsGiven) {
    EXPECT_NEAR(got.offsetHz, c.setup.offsetHz, 0.5);
  }
  // To a tenth of a row.
  EXPECT_NEAR(got.startSeconds, c.setup.leadSeconds, 0.1 * c.setup.duration / c.setup.height);
  RecordProperty("correlation", std::to_string(r));
}

// The settings as the window and the converter take them (the picture's
// height too, where the rows alone leave it open), and what is found
// without them.
INSTANTIATE_TEST_SUITE_P(
    Recover, Fidelity,
    testing::Values(Case{"clean_given", {}, true, 0.99}, Case{"clean_found", {}, false, 0.99},
                    Case{"noise_10dB_given", {.snrDb = 10}, true, 0.9},
                    Case{"offset_plus_50", {.offsetHz = 50}, true, 0.99},
                    Case{
                        "offset_minus_37_noise", {.offsetHz = -37.3, .snrDb = 10}, true, 0.9, true},
                    Case{"landscape_rows_given", {.duration = 20, .height = 120}, true, 0.99, true},
                    Case{"wide_band_after_silence",
                         {.center = 1600,
                          .bandwidth = 2800,
                          .deltaF = 20,
                          .duration = 45,
                          .height = 200,
                          .leadSeconds = 1.5},
                         true,
                         0.99,
                         true},
                    Case{"wide_band_after_silence_found",
                         {.center = 1600,
                          .bandwidth = 2800,
                          .deltaF = 20,
                          .duration = 45,
                          .height = 233,
                          .leadSeconds = 1.5},
                         false,
                         0.99}),
    [](const auto& info) { return std::string(info.param.name); });

// The rows found without --rows (the duration taken from the sound's whole
// seconds), at the preset and at other lengths and heights: the photo's
// changes are slow, the busy picture's every pixel its own. Where the line
// of the crossfade rhythm is weak (the photo in noise), each row count is
// weighed by the crossfade model instead.
struct RowsCase {
  const char* name;
  Setup setup;
};

class RowsFound : public testing::TestWithParam<RowsCase> {};

TEST_P(RowsFound, ByTheCrossfadeRhythm) {
  const auto& setup = GetParam().setup;
  const Made m = Make(setup);
  const RecoveredPicture got = RecoverPicture(m.samples, SampleRate, {});
  ASSERT_EQ(got.height, m.height);
  ASSERT_EQ(got.width, m.width);
  EXPECT_NEAR(got.startSeconds, setup.leadSeconds, 0.1 * setup.duration / setup.height);
  if (setup.snrDb > 100) {
    EXPECT_GE(Correlation(got.grey, m.levels), 0.99);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Recover, RowsFound,
    testing::Values(
        RowsCase{"photo_60s_183", {.duration = 60, .height = 183}},
        RowsCase{"photo_20s_120", {.duration = 20, .height = 120}},
        RowsCase{"photo_10s_100", {.duration = 10, .height = 100}},
        RowsCase{"photo_45s_200", {.duration = 45, .height = 200}},
        RowsCase{"photo_60s_233_noise", {.duration = 60, .snrDb = 10}},
        RowsCase{"busy_5s_40", {.duration = 5, .height = 40, .busy = true}},
        RowsCase{"busy_60s_60", {.duration = 60, .height = 60, .busy = true}},
        RowsCase{"busy_10s_100", {.duration = 10, .height = 100, .busy = true}},
        RowsCase{"busy_20s_120_noise", {.duration = 20, .height = 120, .snrDb = 10, .busy = true}},
        RowsCase{"busy_5s_40_noise", {.duration = 5, .height = 40, .snrDb = 10, .busy = true}},
        RowsCase{"busy_45s_200_noise", {.duration = 45, .height = 200, .snrDb = 10, .busy = true}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tessaro::waterfall
