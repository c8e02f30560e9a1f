// SPDX-License-Identifier: GPL-3.0-or-later
#include "waterfall/recover.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/recover_sound.h"
#include "tests/waterfall/recordings.h"
#include "waterfall/recording.h"

namespace tessaro::waterfall {
namespace {

using test::Correlation;
using Made = test::MadeSound;
using Setup = test::SoundSetup;
constexpr auto Make = test::MakeSound;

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
// weighed by the crossfade model instead, from where the sound starts.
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
        RowsCase{"photo_60s_60", {.duration = 60, .height = 60}},
        RowsCase{"photo_60s_233_noise", {.duration = 60, .snrDb = 10}},
        RowsCase{"busy_5s_40", {.duration = 5, .height = 40, .busy = true}},
        RowsCase{"busy_60s_60", {.duration = 60, .height = 60, .busy = true}},
        RowsCase{"busy_10s_100", {.duration = 10, .height = 100, .busy = true}},
        RowsCase{"busy_20s_120_noise", {.duration = 20, .height = 120, .snrDb = 10, .busy = true}},
        RowsCase{"busy_5s_40_noise", {.duration = 5, .height = 40, .snrDb = 10, .busy = true}},
        RowsCase{"busy_45s_200_noise", {.duration = 45, .height = 200, .snrDb = 10, .busy = true}},
        RowsCase{"busy_60s_60_noise", {.duration = 60, .height = 60, .snrDb = 10, .busy = true}},
        RowsCase{"photo_45s_200_noise", {.duration = 45, .height = 200, .snrDb = 10}},
        RowsCase{"photo_60s_183_noise", {.duration = 60, .height = 183, .snrDb = 10}},
        // Noise before the sound: its ends where the carriers rise above it.
        RowsCase{"busy_20s_120_noise_after_noise",
                 {.duration = 20, .height = 120, .snrDb = 10, .leadSeconds = 0.5, .busy = true}}),
    [](const auto& info) { return std::string(info.param.name); });

// Where the crossfades hardly show (rows short for their carriers' spacing,
// a second long in a photo, a photo in noise), the height found is said to
// be a guess unless it is right: a wrong one is never given as found.
class RowsGuessed : public testing::TestWithParam<RowsCase> {};

TEST_P(RowsGuessed, SaySo) {
  const auto& setup = GetParam().setup;
  const Made m = Make(setup);
  const RecoveredPicture got = RecoverPicture(m.samples, SampleRate, {});
  EXPECT_TRUE(got.height == m.height || !got.rowsSure) << got.height << " rows, said sure";
}

INSTANTIATE_TEST_SUITE_P(
    Recover, RowsGuessed,
    testing::Values(RowsCase{"photo_5s_40", {.duration = 5, .height = 40}},
                    RowsCase{"photo_10s_100_noise", {.duration = 10, .height = 100, .snrDb = 10}},
                    RowsCase{"photo_20s_120_noise", {.duration = 20, .height = 120, .snrDb = 10}},
                    // The picture's own slow changes make a line that
                    // stands out, but not at the sound's start.
                    RowsCase{"photo_60s_60_slow_line", {.duration = 60, .height = 60, .seed = 6}},
                    RowsCase{"photo_30s_233_noise_slow_line", {.snrDb = 10, .seed = 6}},
                    // No whole seconds found: the sharpest line of all.
                    RowsCase{"photo_60s_60_noise_after_noise",
                             {.duration = 60, .height = 60, .snrDb = 10, .leadSeconds = 1.7}}),
    [](const auto& info) { return std::string(info.param.name); });

// Recordings that hold no picture of ours are refused, never drawn as one:
// noise peaks that happen to lie evenly spaced (a few, at low frequencies,
// little above the noise around them), a note's harmonics (on an exact
// grid, or below our band), and sounds without carriers or rows at all.
struct NoPictureCase {
  const char* name;
  double seconds;
  std::function<float(size_t, std::mt19937_64&)> sample;
};

// Pink noise: white noise through a sum of first-order low passes an octave
// apart (their sum falls about 3 dB an octave).
float Pink(std::mt19937_64& random, std::array<double, 6>& state) {
  std::normal_distribution<double> white(0, 1);
  const double w = white(random);
  double sum = 0;
  for (size_t i = 0; i < state.size(); ++i) {
    const double a = std::exp(-2 * M_PI * (20 << (2 * i)) / SampleRate);
    state[i] = a * state[i] + (1 - a) * w * std::sqrt(double(1 << (2 * i)));
    sum += state[i];
  }
  return static_cast<float>(0.05 * sum + 0.002 * w);
}

class NoPicture : public testing::TestWithParam<NoPictureCase> {};

TEST_P(NoPicture, IsRefused) {
  const NoPictureCase& c = GetParam();
  std::mt19937_64 random(5);
  std::vector<float> x(static_cast<size_t>(c.seconds * SampleRate));
  for (size_t i = 0; i < x.size(); ++i) x[i] = c.sample(i, random);
  try {
    const RecoveredPicture got = RecoverPicture(x, SampleRate, {});
    ADD_FAILURE() << got.width << " carriers x " << got.height << " rows at "
                  << got.carrierHz.front() << ".." << got.carrierHz.back() << " Hz from "
                  << got.startSeconds << " s";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("no ", 0), 0u) << e.what();
  }
}

double Tone(double hz, size_t i) {
  return std::sin(2 * M_PI * hz * static_cast<double>(i) / SampleRate);
}

INSTANTIATE_TEST_SUITE_P(
    Recover, NoPicture,
    testing::Values(
        NoPictureCase{"white_noise", 20,
                      [](size_t, std::mt19937_64& r) {
                        return static_cast<float>(std::normal_distribution<double>(0, 0.2)(r));
                      }},
        NoPictureCase{"pink_noise", 20,
                      [state = std::array<double, 6>{}](size_t, std::mt19937_64& r) mutable {
                        return Pink(r, state);
                      }},
        NoPictureCase{"pink_noise_tremolo", 30,
                      [state = std::array<double, 6>{}](size_t i, std::mt19937_64& r) mutable {
                        return static_cast<float>(Pink(r, state) *
                                                  (1 - 0.8 * (0.5 + 0.5 * Tone(3, i))));
                      }},
        NoPictureCase{"silence", 10, [](size_t, std::mt19937_64&) { return 0.0f; }},
        NoPictureCase{
            "one_sine", 10,
            [](size_t i, std::mt19937_64&) { return static_cast<float>(0.5 * Tone(1000, i)); }},
        NoPictureCase{"chord", 10,
                      [](size_t i, std::mt19937_64&) {
                        return static_cast<float>(0.2 *
                                                  (Tone(440, i) + Tone(554.4, i) + Tone(659.3, i)));
                      }},
        NoPictureCase{"steady_tones", 10,
                      [](size_t i, std::mt19937_64&) {
                        double v = 0;
                        for (const double hz : {300.0, 700.0, 1100.0, 1900.0})
                          v += 0.1 * Tone(hz, i);
                        return static_cast<float>(v);
                      }},
        // An organ's low C: harmonics 16.35 Hz apart, from below our band.
        NoPictureCase{"low_note", 10,
                      [](size_t i, std::mt19937_64&) {
                        const double t =
                            std::fmod(16.35 * static_cast<double>(i) / SampleRate, 1.0);
                        return static_cast<float>(0.4 * (2 * t - 1));
                      }},
        // Its harmonics in our band only.
        NoPictureCase{"low_note_in_band", 10,
                      [](size_t i, std::mt19937_64&) {
                        double v = 0;
                        for (int k = 40; k < 120; ++k) v += 0.01 * Tone(16.35 * k, i) / k * 40;
                        return static_cast<float>(v);
                      }},
        // Voiced bursts (a 120 Hz voice's harmonics) between pauses.
        NoPictureCase{"speech_like", 10,
                      [](size_t i, std::mt19937_64& r) {
                        const double t = static_cast<double>(i) / SampleRate;
                        if (std::fmod(t, 0.7) > 0.4)
                          return static_cast<float>(std::normal_distribution<double>(0, 0.002)(r));
                        double v = 0;
                        for (int k = 1; k < 25; ++k) v += 0.05 / k * Tone(120 * k, i);
                        return static_cast<float>(v * std::sin(M_PI * std::fmod(t, 0.7) / 0.4));
                      }},
        NoPictureCase{"sweep", 10,
                      [](size_t i, std::mt19937_64&) {
                        const double t = static_cast<double>(i) / SampleRate;
                        return static_cast<float>(0.5 *
                                                  std::sin(2 * M_PI * (300 * t + 135 * t * t)));
                      }}),
    [](const auto& info) { return std::string(info.param.name); });

// Our sound through a lossy coder (Vorbis), without settings: the coder
// thins out the weaker carriers and leaves peaks of its own between them,
// which do not end the carriers' run; every carrier is found.
TEST(RecoverLossy, EveryCarrierFoundInVorbis) {
  const Made m = Make({});
  const test::ScratchDir dir("recover-lossy");
  test::WriteRecording(dir / "p.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, SampleRate, 1,
                       static_cast<int64_t>(m.samples.size()),
                       [&](int64_t i, int) { return m.samples[static_cast<size_t>(i)]; });
  Recording r(dir / "p.ogg");
  const std::vector<float> x = ReadMixed(r);
  const RecoveredPicture got = RecoverPicture(x, SampleRate, {});
  EXPECT_EQ(got.width, m.width);
  RecordProperty("rows", got.height);
}

// A recording shorter than the duration given says so, with both lengths.
TEST(RecoverDuration, LongerThanTheRecordingIsSaid) {
  Made m = Make({.duration = 10, .height = 100});
  m.samples.resize(6 * SampleRate);
  RecoverSettings settings;
  settings.durationS = 10;
  try {
    RecoverPicture(m.samples, SampleRate, settings);
    ADD_FAILURE() << "recovered";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("it is 6.0 s long, shorter than the 10 s"),
              std::string::npos)
        << e.what();
  }
}

}  // namespace
}  // namespace tessaro::waterfall
