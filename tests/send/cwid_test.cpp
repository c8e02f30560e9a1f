// SPDX-License-Identifier: GPL-3.0-or-later
#include "send/cwid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "tests/support/morse.h"

namespace tessaro::send {
namespace {

// Every sound here is made and read at this rate, so seconds times 11025 give samples.
constexpr int Rate = 11025;

// CwKeying gives one entry per dot length, true while the key is down; the second PARIS adds 43
// because no space follows the last word.
TEST(CwId, KeysByTheParisTiming) {
  // PARIS and a word's space are 50 dots: the standard word of a speed.
  EXPECT_EQ(CwKeying("PARIS PARIS").size(), 50u + 43u);
  // Between words the key is up for 7 units: dot, 7 off, dot make 9 entries.
  const std::vector<bool> e = CwKeying("E E");
  EXPECT_EQ(e, (std::vector<bool>{true, false, false, false, false, false, false, false, true}));
  const std::vector<bool> a = CwKeying("A");  // dot, gap, dash
  EXPECT_EQ(a, (std::vector<bool>{true, false, true, true, true}));
  EXPECT_EQ(CwKeying("ET").size(), 1u + 3u + 3u);
  EXPECT_EQ(CwKeying("  E  ").size(), 1u);  // spaces at the ends send nothing
}

struct Case {
  const char* call;
  int wpm;
  double tone;
  int amplitude;
};

class CwReadBack : public testing::TestWithParam<Case> {};

TEST_P(CwReadBack, DecodesToTheCallSign) {
  const Case c = GetParam();
  const std::string text = CwText(c.call);
  const std::vector<int16_t> s = CwSamples(text, c.wpm, c.tone, c.amplitude, Rate);
  const test::MorseHeard heard = test::ReadMorse(s, c.tone, c.wpm, Rate);
  EXPECT_EQ(heard.text, text);

  // A dot is 1.2 / WPM s, to the sample, however long the sound.
  const double unit = 1.2 / c.wpm * Rate;
  const auto lead = static_cast<size_t>(std::llround(CwEdgeSeconds * Rate / 2));
  // The whole keying is rounded once, not unit by unit, so fractions do not pile up; half an edge
  // of padding sits at each end.
  EXPECT_EQ(s.size(), static_cast<size_t>(std::llround(unit * CwKeying(text).size())) + 2 * lead);
  const int shortest = *std::min_element(heard.ons.begin(), heard.ons.end());
  // The reader places an edge only to about one tone cycle, Rate / tone samples (7.35 at 1500 Hz),
  // so that much plus 2 is allowed.
  EXPECT_NEAR(shortest, unit, 2 + Rate / c.tone);

  // The peak is the level asked for, and it rises over about 5 ms: the
  // first sample is near silence, no key click.
  const int peak = std::accumulate(s.begin(), s.end(), 0,
                                   [](int m, int16_t v) { return std::max(m, std::abs(int{v})); });
  EXPECT_LE(peak, c.amplitude);
  EXPECT_GE(peak, c.amplitude * 0.97);
  EXPECT_LT(std::abs(s[0]), c.amplitude / 100 + 1);
  // Through the first half of the edge every sample stays under 55 % of the peak.
  const auto edge = static_cast<size_t>(CwEdgeSeconds * Rate);
  int early = 0;
  for (size_t i = 0; i < edge / 2; ++i) early = std::max(early, std::abs(int{s[i]}));
  EXPECT_LT(early, c.amplitude * 0.55);
}

// Speeds run from 5 to 40 WPM, just inside the refusals below; the calls include a lowercase one,
// portable suffixes and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Calls, CwReadBack,
    testing::Values(Case{"n0call", 20, 1500, 32700}, Case{"DL1ABC/P", 20, 1000, 12000},
                    Case{"VK2XYZ", 5, 700, 20000}, Case{"JA1QRZ/MM", 40, 2450, 32767},
                    Case{"G4ABC", 13, 550, 8000}, Case{"K1?.,=-", 25, 300, 30000}));

TEST(CwId, RefusesWhatMorseCannotSend) {
  // Refused: an empty call, a call with '!', a space inside the call, an escape sequence and a
  // 21-letter call.
  for (const char* bad : {"", "N0CALL!", "N0 CALL", "\x1b[2J", "ABCDEFGHIJKLMNOPQRSTU"}) {
    try {
      CwText(bad);
      ADD_FAILURE() << "took '" << bad << "'";
    } catch (const CwError& e) {
      EXPECT_NE(std::string(e.what()), "") << bad;
    }
  }
  try {
    CwText("N0CALL\x1b");
    ADD_FAILURE();
  } catch (const CwError& e) {
    EXPECT_NE(std::string(e.what()).find("byte 0x1b"), std::string::npos) << e.what();
  }
  // Speeds 4 and 41 lie just outside the 5 to 40 sent above; a 6000 Hz tone is refused as well.
  EXPECT_THROW(CwSamples("DE N0CALL", 4, 1500, 1000, Rate), CwError);
  EXPECT_THROW(CwSamples("DE N0CALL", 41, 1500, 1000, Rate), CwError);
  EXPECT_THROW(CwSamples("DE N0CALL", 20, 6000, 1000, Rate), CwError);
}

TEST(CwId, LeavesThePictureAsItWasAndIdentifiesAfterOrAround) {
  std::vector<int16_t> picture(Rate / 2);
  for (size_t i = 0; i < picture.size(); ++i)
    picture[i] = static_cast<int16_t>((i * 7919) % 20001 - 10000);
  picture[100] = -10000;  // the peak: the ID's level
  const int peak = 10000;
  // With no tone of its own the ID takes the 1500 Hz passed to WithCwId; with first false it comes
  // only after the picture.
  const CwId id{.call = "n0call", .first = false, .wpm = 20, .toneHz = std::nullopt};
  const std::vector<int16_t> after = WithCwId(picture, id, 1500, Rate);
  const std::vector<int16_t> cw = CwSamples("DE N0CALL", 20, 1500, peak, Rate);
  // A word space at 20 WPM: 7 × 0.06 s × 11025 = 4630.5, rounded to 4631 silent samples.
  const size_t space = static_cast<size_t>(std::llround(7 * 1.2 / 20 * Rate));
  ASSERT_EQ(after.size(), picture.size() + space + cw.size());
  EXPECT_TRUE(std::equal(picture.begin(), picture.end(), after.begin()));
  EXPECT_TRUE(std::all_of(after.begin() + picture.size(), after.begin() + picture.size() + space,
                          [](int16_t v) { return v == 0; }));
  EXPECT_TRUE(std::equal(cw.begin(), cw.end(), after.end() - cw.size()));

  // first adds an ID before the picture too, and toneHz overrides the 1500 Hz: ID, space, picture,
  // space, ID.
  CwId around = id;
  around.first = true;
  around.toneHz = 800;
  const std::vector<int16_t> both = WithCwId(picture, around, 1500, Rate);
  const std::vector<int16_t> cw800 = CwSamples("DE N0CALL", 20, 800, peak, Rate);
  ASSERT_EQ(both.size(), picture.size() + 2 * (space + cw800.size()));
  EXPECT_TRUE(std::equal(cw800.begin(), cw800.end(), both.begin()));
  EXPECT_TRUE(std::equal(picture.begin(), picture.end(), both.begin() + cw800.size() + space));
  EXPECT_TRUE(std::equal(cw800.begin(), cw800.end(), both.end() - cw800.size()));

  EXPECT_EQ(WithCwId(picture, CwId{}, 1500, Rate), picture);  // no call, nothing added
}

}  // namespace
}  // namespace tessaro::send
