// SPDX-License-Identifier: GPL-3.0-or-later
#include "waterfall/recover.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/recover_sound.h"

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

}  // namespace
}  // namespace tessaro::waterfall
