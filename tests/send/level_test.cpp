// SPDX-License-Identifier: GPL-3.0-or-later
#include "send/level.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace tessaro::send {
namespace {

// Worked by hand: -6 dB is a gain of 0.501187..., -40 dB one of 0.01.
TEST(Level, ScalesRoundsAndLimitsAsDocumented) {
  struct Case {
    int db;
    int16_t in;
    int16_t out;
  } cases[] = {
      {0, 32767, 32767},
      {0, -32768, -32768},
      {0, 1, 1},
      {-6, 1000, 501},
      {-6, 32700, 16389},
      {-6, -32700, -16389},
      {-6, 1, 1},
      {-6, -1, -1},
      {-6, 0, 0},
      {-40, 32700, 327},
      {-40, -32768, -328},
      {-40, 49, 0},
      {-40, 51, 1},
      // The gain is the double nearest 10^(dB/20), a little above 0.1 and
      // 0.01: these products lie just past one half, not on it.
      {-20, 5, 1},
      {-20, -5, -1},
      {-40, 50, 1},

  };
  for (const Case& c : cases)
    EXPECT_EQ(LevelledSample(c.in, LevelGain(c.db)), c.out) << c.db << " dB, " << c.in;
}

TEST(Level, ZeroDecibelsLeavesEverySampleAlone) {
  EXPECT_EQ(LevelGain(0), 1.0);
  std::vector<int16_t> in;
  for (int v = -32768; v <= 32767; v += 7) in.push_back(static_cast<int16_t>(v));
  std::vector<int16_t> out(in.size());
  ApplyLevel(in, LevelGain(0), out);
  EXPECT_EQ(out, in);
}

}  // namespace
}  // namespace tessaro::send
