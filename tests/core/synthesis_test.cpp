// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/synthesis.h"
#include "core/synthesis_detail.h"
#include "core/synthesis_literal.h"
#include "tests/support/sound.h"

namespace tessaro {
namespace {

using detail::KernelPath;

using test::CollectSink;

// Logs each callback with the number of samples made before it.
class RowLog : public RowObserver {
 public:
  explicit RowLog(const CollectSink& sink) : sink_(sink) {}
  std::vector<std::string> log;
  void RowStarted(int q) override { log.push_back(Entry("start", q)); }
  void RowFinished(int q) override { log.push_back(Entry("finish", q)); }

 private:
  std::string Entry(const char* what, int q) const {
    return std::string(what) + " " + std::to_string(q) + " @" +
           std::to_string(sink_.samples.size());
  }
  const CollectSink& sink_;
};

enum class Fill { Picture, Dim, Loud, Zero };

struct Sound {
  int carriers;
  int picWidth;
  int picHeight;
  int duration;
  Fill fill = Fill::Picture;
  float maxRowSum = 0;  // 0: the largest row sum of the raster
  uint64_t seed = 1234;
};

// Bandwidth and spacing that give the carrier count (each count used here has
// such a pair), LowFreq from centre 1500 Hz with the 100 Hz floor.
void SetBand(int carriers, ConversionParameters& p, SharedState& s) {
  for (int deltaF = 14; deltaF <= 20; ++deltaF)
    for (int band = 100; band <= 280; ++band)
      if (band * 10 / deltaF == carriers) {
        p.Bandwidth10Hz = band;
        p.DeltaF = deltaF;
        p.Center10Hz = 150;
        s.Carriers = carriers;
        s.LowFreq = std::max(LowFreqFloor, (p.Center10Hz - band / 2) * 10);
        return;
      }
  FAIL() << "no band for " << carriers << " carriers";
}

int Level(Fill fill, int c, int r, int width, int height) {
  switch (fill) {
    case Fill::Zero:
      return 0;
    case Fill::Loud:
      return 255;
    case Fill::Dim:
      return (c * 3 + r) % 4;  // small sums: fine float steps
    case Fill::Picture: {
      int level = 40 + (c + r) * 170 / (width + height);
      const int dx = c - width / 2, dy = r - height / 3;
      if (dx * dx + dy * dy < width * width / 16) level = 235;
      if (c > width / 6 && c < width / 3 && r > height * 2 / 3) level = 0;
      return std::clamp(level + static_cast<int>(6 * std::sin(c * 0.7 + r * 0.3)), 0, 255);
    }
  }
  return 0;
}

struct Conversion {
  ConversionParameters p;
  SharedState s;

  explicit Conversion(const Sound& setup) {
    SetBand(setup.carriers, p, s);
    p.Duration = setup.duration;
    test::LayPicture(s, setup.picWidth, setup.picHeight, [&](int c, int r) {
      return Level(setup.fill, c, r, setup.picWidth, setup.picHeight);
    });
    if (setup.maxRowSum > 0) s.MaxRowSum = setup.maxRowSum;
    test::Prepare(p, s, setup.seed);
  }

  int64_t Total() const { return int64_t{s.SamplesPerRow} * s.PicHeight; }

  std::vector<int16_t> Fast(SampleWindow window = {}, KernelPath path = KernelPath::Best,
                            int threads = detail::SynthesisThreads()) {
    CollectSink sink;
    detail::SynthesizeFast(s, sink, nullptr, window, path, threads);
    return sink.samples;
  }
  std::vector<int16_t> Literal(SampleWindow window = {}) {
    CollectSink sink;
    SynthesizeWaterfallLiteral(s, sink, nullptr, window);
    return sink.samples;
  }
};

std::vector<KernelPath> Paths() {
  std::vector<KernelPath> paths;
  for (KernelPath p : {KernelPath::Portable, KernelPath::Avx2, KernelPath::Avx512})
    if (detail::KernelAvailable(p)) paths.push_back(p);
  return paths;
}

// --- PrepareSynthesis ---------------------------------------------------

TEST(PrepareSynthesis, SamplesPerRowAndOffset) {
  struct Case {
    int duration, picHeight, carriers, picWidth;
    int samplesPerRow, offset;
    int64_t total;
  };
  for (const Case c :
       {Case{1, 233, 200, 200, 47, 0, 10951}, Case{30, 233, 126, 100, 1419, 13, 330627},
        Case{60, 233, 171, 120, 2839, 25, 661487}, Case{60, 1, 50, 49, 661500, 0, 661500},
        Case{7, 13, 50, 1, 5936, 24, 77168}}) {
    Conversion conv({c.carriers, c.picWidth, c.picHeight, c.duration});
    EXPECT_EQ(conv.s.SamplesPerRow, c.samplesPerRow)
        << c.duration << " s, " << c.picHeight << " rows";
    EXPECT_EQ(conv.s.CarrierOffset, c.offset)
        << c.carriers << " carriers, " << c.picWidth << " columns";
    EXPECT_EQ(conv.Total(), c.total);
  }
}

TEST(PrepareSynthesis, FadeTableIsARaisedCosine) {
  Conversion conv({50, 50, 2, 1});
  const auto& fade = conv.s.FadeTable;
  EXPECT_EQ(fade[0], 0.0f);
  EXPECT_EQ(fade[50], 0.5f);
  EXPECT_EQ(fade[100], 1.0f);
  EXPECT_FLOAT_EQ(fade[99], 0.99975327f);
  for (int i = 0; i < 100; ++i) {
    EXPECT_LT(fade[i], fade[i + 1]) << i;
    EXPECT_NEAR(fade[i] + fade[100 - i], 1.0f, 1e-7f) << i;
  }
}

// Default settings: carrier i near 550 + i * 1900 / 126 Hz plus a fraction
// of a hertz below 1; one draw per carrier; entries above Carriers untouched.
TEST(PrepareSynthesis, CarrierStepsAtDefaults) {
  ConversionParameters p;
  SharedState s;
  s.Carriers = 126;
  s.PicWidth = 100;
  s.PicHeight = 233;
  s.LowFreq = 550;
  std::fill(s.CarrierStep.begin(), s.CarrierStep.end(), -1.0f);
  UniformSource rng(99);
  PrepareSynthesis(p, s, rng);
  for (int i = 0; i <= 126; ++i) {
    const double hertz = s.CarrierStep[i] * SampleRate / (2 * std::numbers::pi);
    const double fraction = hertz - (550 + i * 1900.0 / 126);
    EXPECT_GT(fraction, -1e-3) << i;
    EXPECT_LT(fraction, 1 + 1e-3) << i;
  }
  for (int i = 127; i < GridColumns; ++i) EXPECT_EQ(s.CarrierStep[i], -1.0f) << i;

  UniformSource replay(99);
  for (int i = 0; i <= 126; ++i) replay.Next();
  EXPECT_EQ(rng.Next(), replay.Next()) << "exactly Carriers + 1 values drawn";
}

// Every sample depends on these two tables: each entry must be its value
// worked out in extended precision and rounded once to float. A tolerance
// here would let a float 2 pi or a short pi through, and the fast path and
// the reference share the tables, so they would still agree.
TEST(PrepareSynthesis, TablesAreTheirExtendedPrecisionValues) {
  constexpr long double pi = std::numbers::pi_v<long double>;
  for (auto [carriers, picWidth] : {std::pair{126, 100}, std::pair{200, 200}, {50, 7}}) {
    Conversion conv({carriers, picWidth, 233, 30, Fill::Picture, 0, 4321});
    for (int i = 0; i <= 100; ++i)
      EXPECT_EQ(conv.s.FadeTable[i], static_cast<float>(0.5L - 0.5L * std::cos(i * pi / 100.0L)))
          << "fade " << i;
    UniformSource replay(4321);
    for (int i = 0; i <= carriers; ++i) {
      const long double hertz = replay.Next() +
                                static_cast<long double>(i * 10 * conv.p.Bandwidth10Hz) / carriers +
                                conv.s.LowFreq;
      EXPECT_EQ(conv.s.CarrierStep[i], static_cast<float>(hertz * (2.0L * pi) / 11025.0L))
          << carriers << " carriers, step " << i;
    }
  }
}

TEST(PrepareSynthesis, NeedsAPicture) {
  for (auto [width, height] : {std::pair{0, 233}, std::pair{100, 0}}) {
    ConversionParameters p;
    SharedState s;
    s.Carriers = 126;
    s.PicWidth = width;
    s.PicHeight = height;
    UniformSource rng(1);
    EXPECT_THROW(PrepareSynthesis(p, s, rng), std::invalid_argument);
    CollectSink sink;
    EXPECT_THROW(SynthesizeWaterfall(s, sink), std::invalid_argument);
    EXPECT_THROW(SynthesizeWaterfallLiteral(s, sink), std::invalid_argument);
    EXPECT_TRUE(sink.samples.empty());
  }
}

TEST(Synthesis, RefusesStateThatWouldReadPastTheTables) {
  Conversion conv({100, 80, 3, 1});
  conv.s.PicWidth = 101;  // wider than the carriers
  CollectSink sink;
  EXPECT_THROW(SynthesizeWaterfall(conv.s, sink), std::invalid_argument);
  conv.s.PicWidth = 80;
  conv.s.CarrierOffset = 20;  // border carrier would be 101
  EXPECT_THROW(SynthesizeWaterfall(conv.s, sink), std::invalid_argument);
  EXPECT_TRUE(sink.samples.empty());
}

// --- The reference, worked out by hand -------------------------------------

// One picture column on the default band (126 carriers, so carriers 62, 63
// and 64 are summed) and two rows of a one-second sound, seed 6. The right
// border column keeps levels an earlier, wider picture left there, so each
// sample has two terms and the rounding of the sum to float after the first
// one shows. The expected values were worked out apart from this program,
// with 64-bit mantissas, the clock from 1000000 and each sum rounded to float.
struct HandWorked {
  ConversionParameters p;  // centre 1500 Hz, bandwidth 1900 Hz
  SharedState s;
  explicit HandWorked(int duration) {
    p.Duration = duration;
    s.Carriers = 126;
    s.LowFreq = 550;
    s.PicWidth = 1;
    s.PicHeight = 2;
    s.Raster.at(1, 1) = 200;  // top row
    s.Raster.at(1, 2) = 90;   // bottom row, played first
    s.Raster.at(2, 1) = 255;  // the stale border column
    s.Raster.at(2, 2) = 130;
    s.MaxRowSum = 200;  // raised to 15000: scale 8
    test::Prepare(p, s, 6);
  }
};

TEST(SynthesisReference, HandComputedSamples) {
  HandWorked records(1);
  SharedState& s = records.s;
  ASSERT_EQ(s.SamplesPerRow, 5512);
  ASSERT_EQ(s.CarrierOffset, 62);
  EXPECT_EQ(s.CarrierStep[62], 0x1.b1884ap-1f);  // 1453.25.. Hz
  EXPECT_EQ(s.CarrierStep[63], 0x1.b5e2dap-1f);  // 1500.68.. Hz
  EXPECT_EQ(s.CarrierStep[64], 0x1.ba5676p-1f);  // 1516.28.. Hz

  struct Pinned {
    int n;
    int16_t sample;
  };
  const Pinned pinned[] = {
      {0, -430},     // t = 1000000, w = 0: -53.72227859 * 8 = -429.78
      {1, -1265},    // -158.12258911 * 8
      {2756, -254},  // halfway: w = 0.5
      // 178.27068491 rounds to 178.27069092 before -219.20818314 is added:
      // -40.93749237 * 8 = -327.49994. A sum kept in double would round to
      // -40.9375 only at the end, a tie that gives -328.
      {4118, -327},
      {5511, 599},   // last of the bottom row: w = 0.99975330
      {5512, 1137},  // the top row starts at its own levels
      {8268, 1396},
      {11023, 1},  // fading to silence: 0.07547224 * 8
  };
  CollectSink literal, fast;
  SynthesizeWaterfallLiteral(s, literal);
  SynthesizeWaterfall(s, fast);
  ASSERT_EQ(literal.samples.size(), 11024u);
  for (const Pinned& x : pinned) EXPECT_EQ(literal.samples[x.n], x.sample) << "sample " << x.n;
  EXPECT_EQ(fast.samples, literal.samples);
}

// The running sum is a float, rounded after every term. The same records as
// above, two seconds long (seed 6 gives the same carriers). Sample 18129 is
// the top row's 7104th: t = 1018129, w = FadeTable[64] = 0.71288967, and its
// terms are 47.29446642 (carrier 63) and 70.89303073 (carrier 64, the border
// column). The first rounds to 47.29446793 as a float, so the float sum is
// 118.1875 exactly and 8 times that, 945.5, a tie that goes to the even 946.
// A sum kept in double, 118.18749715, gives 945.49998: 945. Worked out apart
// from this program, in double with each float rounding done by hand.
TEST(SynthesisReference, TheRunningSumIsAFloat) {
  HandWorked records(2);
  SharedState& s = records.s;
  ASSERT_EQ(s.SamplesPerRow, 11025);
  ASSERT_EQ(s.CarrierStep[63], 0x1.b5e2dap-1f);
  ASSERT_EQ(s.CarrierStep[64], 0x1.ba5676p-1f);
  ASSERT_EQ(s.FadeTable[64], 0x1.6cffep-1f);
  const SampleWindow window{18129, 18130};
  CollectSink literal, fast;
  SynthesizeWaterfallLiteral(s, literal, nullptr, window);
  SynthesizeWaterfall(s, fast, nullptr, window);
  ASSERT_EQ(literal.samples.size(), 1u);
  EXPECT_EQ(literal.samples[0], 946);
  EXPECT_EQ(fast.samples, literal.samples);
}

// --- Fast path against the reference ------------------------------------

struct MatchCase {
  const char* name;
  Sound setup;
  std::vector<SampleWindow> windows;  // empty: the whole sound
  int stale = 0;                      // level left in the grid columns right of the picture
};

// A failure names the case and its sound, not the bytes of the struct.
void PrintTo(const MatchCase& c, std::ostream* os) {
  *os << c.name << ": " << c.setup.carriers << " carriers, " << c.setup.picWidth << " x "
      << c.setup.picHeight << ", " << c.setup.duration << " s, fill "
      << static_cast<int>(c.setup.fill) << ", max row sum " << c.setup.maxRowSum << ", seed "
      << c.setup.seed << ", " << c.windows.size() << " windows, stale " << c.stale;
}

class FastMatchesLiteral : public testing::TestWithParam<MatchCase> {};

TEST_P(FastMatchesLiteral, SampleForSample) {
  const MatchCase& c = GetParam();
  Conversion conv(c.setup);
  for (int g = c.setup.picWidth + 1; g < GridColumns; ++g)
    for (int q = 1; q <= c.setup.picHeight; ++q)
      conv.s.Raster.at(g, q) = static_cast<uint8_t>(c.stale);
  std::vector<SampleWindow> windows = c.windows;
  if (windows.empty()) windows.push_back({0, conv.Total()});

  int maxDiff = 0;
  int64_t differing = 0, compared = 0;
  for (const SampleWindow& window : windows) {
    const std::vector<int16_t> literal = conv.Literal(window);
    ASSERT_EQ(static_cast<int64_t>(literal.size()),
              std::min(window.End, conv.Total()) - window.Begin);
    const std::vector<int16_t> fast = conv.Fast(window);
    ASSERT_EQ(fast.size(), literal.size());
    for (size_t i = 0; i < fast.size(); ++i) {
      const int diff = std::abs(fast[i] - literal[i]);
      differing += diff != 0;
      maxDiff = std::max(maxDiff, diff);
    }
    compared += static_cast<int64_t>(fast.size());
    // Every build of the inner loop this processor runs, and every number of
    // threads, makes the same bits.
    for (KernelPath path : Paths())
      EXPECT_EQ(conv.Fast(window, path, 1), fast) << "kernel " << static_cast<int>(path);
    for (int threads : {2, 3, 8})
      EXPECT_EQ(conv.Fast(window, KernelPath::Best, threads), fast) << threads << " threads";
  }
  EXPECT_EQ(differing, 0) << "of " << compared << " samples, by up to " << maxDiff;
  EXPECT_GE(conv.s.MaxRowSum, 15000.0f);
}

constexpr int64_t Row233x60 = 2839;
constexpr int64_t Row20x60 = 33075;
constexpr int64_t Anchor = 4096;  // re-anchoring interval of the fast path

INSTANTIATE_TEST_SUITE_P(
    Cases, FastMatchesLiteral,
    testing::Values(
        // The largest sound: first rows, a middle row boundary, the end.
        MatchCase{"Largest",
                  {200, 200, 233, 60},
                  {{0, 3000},
                   {116 * Row233x60 - 300, 116 * Row233x60 + 1700},
                   {233 * Row233x60 - 2500, 233 * Row233x60}}},
        // Narrower than the band: grid columns 0..PicWidth + 1, whole sound.
        MatchCase{"NarrowShort", {171, 120, 233, 1}, {}},
        // One row of a minute: across re-anchorings deep in the row.
        MatchCase{"OneLongRow",
                  {200, 200, 1, 60},
                  {{80 * Anchor - 700, 80 * Anchor + 1300}, {661500 - 1500, 661500}}},
        MatchCase{"OneShortRow", {50, 50, 1, 1}, {}},
        // Rows longer than a thread's piece: the pieces of a row past the
        // first block start mid-row, from phases rotated on from the block's
        // anchor; the last short piece runs into the next row.
        MatchCase{"SplitMidRow",
                  {200, 200, 20, 60},
                  {{9 * Row20x60 + 4 * Anchor - 700, 9 * Row20x60 + 4 * Anchor + 1300},
                   {10 * Row20x60 - 500, 10 * Row20x60 + 500}}},
        // Eight rows of 2048 samples fill a piece exactly, so every piece ends
        // on a row boundary; a window starting on a row inside a block.
        MatchCase{"SplitOnRowBoundary",
                  {200, 150, 113, 21},
                  {{5 * 4 * Anchor - 1000, 5 * 4 * Anchor + 1000}, {13 * 2048, 13 * 2048 + 3000}}},
        // A stale right border column sounds on carrier CarrierOffset + PicWidth + 1.
        MatchCase{"StaleBorder", {150, 100, 40, 1}, {}, 200},
        // Small sums round to fine float steps; scale 8.
        MatchCase{"Dim", {200, 200, 233, 60, Fill::Dim, 9000}, {{0, 2000}, {400000, 402000}}},
        // Far beyond the clip level.
        MatchCase{"Clipped", {100, 100, 10, 1, Fill::Loud, 15000}, {}},
        MatchCase{"Silent", {200, 200, 233, 1, Fill::Zero}, {}}),
    [](const testing::TestParamInfo<MatchCase>& info) { return std::string(info.param.name); });

// A window starts the fast path on the anchor a whole run uses, so its
// samples are the same bits as that part of the whole run.
TEST(Synthesis, WindowGivesTheSameBitsAsTheWholeRun) {
  Conversion conv({200, 200, 1, 60});
  const std::vector<int16_t> whole = conv.Fast();
  ASSERT_EQ(whole.size(), 661500u);
  for (SampleWindow w : {SampleWindow{5000, 9000}, SampleWindow{3 * Anchor + 17, 9 * Anchor + 5},
                         SampleWindow{661000, 661500}})
    EXPECT_TRUE(std::equal(whole.begin() + w.Begin, whole.begin() + w.End, conv.Fast(w).begin()))
        << w.Begin;
}

// --- Behaviour of the sound ----------------------------------------------

TEST(Synthesis, AllZeroRasterIsSilent) {
  Conversion conv({200, 200, 233, 2, Fill::Zero});
  const std::vector<int16_t> samples = conv.Fast();
  EXPECT_EQ(static_cast<int64_t>(samples.size()), conv.Total());
  EXPECT_TRUE(std::all_of(samples.begin(), samples.end(), [](int16_t v) { return v == 0; }));
}

TEST(Synthesis, RowsPlayFromTheBottomUpAndTheTopRowFadesOut) {
  for (const char* name : {"fast", "literal"}) {
    Conversion conv({50, 50, 3, 1, Fill::Zero});
    const int spr = conv.s.SamplesPerRow;
    for (int c = 0; c < 50; ++c) conv.s.Raster.at(c + 1, 3) = 200;  // bottom row only
    std::vector<int16_t> bottom = name[0] == 'f' ? conv.Fast() : conv.Literal();
    for (int c = 0; c < 50; ++c) {
      conv.s.Raster.at(c + 1, 3) = 0;
      conv.s.Raster.at(c + 1, 1) = 200;  // top row only
    }
    std::vector<int16_t> top = name[0] == 'f' ? conv.Fast() : conv.Literal();
    auto loud = [](const std::vector<int16_t>& v, int from, int to) {
      int peak = 0;
      for (int i = from; i < to; ++i) peak = std::max(peak, std::abs(int{v[i]}));
      return peak;
    };
    EXPECT_GT(loud(bottom, 0, spr / 4), 1000) << name;  // first row sounds
    EXPECT_EQ(loud(bottom, spr, 3 * spr), 0) << name;   // then silence
    EXPECT_EQ(loud(top, 0, spr), 0) << name;            // nothing before the top row nears
    EXPECT_GT(loud(top, spr + spr * 3 / 4, 2 * spr), 1000) << name;  // glides in
    EXPECT_GT(loud(top, 2 * spr, 2 * spr + spr / 4), 1000) << name;
    EXPECT_LT(loud(top, 3 * spr - 20, 3 * spr), 100) << name;  // and fades to silence
  }
}

// One lit column sounds at its carrier's frequency: count zero crossings over
// one second of a row whose level does not change.
TEST(Synthesis, ColumnSoundsOnItsCarrier) {
  for (int column : {0, 37, 89}) {
    Conversion conv({150, 90, 2, 2, Fill::Zero});
    conv.s.Raster.at(column + 1, 1) = 255;
    conv.s.Raster.at(column + 1, 2) = 255;
    const std::vector<int16_t> samples = conv.Fast({0, SampleRate});
    int crossings = 0, last = 0;
    for (int16_t v : samples)
      if (v != 0) {
        if (last != 0 && (v > 0) != (last > 0)) ++crossings;
        last = v;
      }
    const int carrier = conv.s.CarrierOffset + column + 1;
    const double hertz = conv.s.CarrierStep[carrier] * SampleRate / (2 * std::numbers::pi);
    EXPECT_NEAR(crossings / 2.0, hertz, 1.5) << "column " << column;
    EXPECT_NEAR(hertz, conv.s.LowFreq + carrier * 10.0 * conv.p.Bandwidth10Hz / 150, 1.0);
  }
}

// The right border column is summed only while the picture is narrower than
// the band; with PicWidth == Carriers there is no carrier for it.
TEST(Synthesis, RightBorderColumnSoundsOnlyInsideTheBand) {
  for (auto [carriers, width, sounds] : {std::tuple{150, 100, true}, std::tuple{100, 100, false}}) {
    Conversion conv({carriers, width, 20, 1});
    const std::vector<int16_t> clean = conv.Fast();
    for (int q = 1; q <= 20; ++q) conv.s.Raster.at(width + 1, q) = 180;
    EXPECT_EQ(conv.Fast() != clean, sounds) << carriers << " carriers, " << width << " columns";
  }
}

TEST(Synthesis, MaxRowSumIsRaisedAndSetsTheScale) {
  EXPECT_EQ(SampleScale(15000), 8.0f);
  EXPECT_EQ(SampleScale(30000), 4.0f);
  EXPECT_EQ(SampleScale(24000), 5.0f);

  Conversion low({100, 100, 10, 1, Fill::Dim, 9000});
  const std::vector<int16_t> at8 = low.Fast();
  EXPECT_EQ(low.s.MaxRowSum, 15000.0f);  // stays raised
  Conversion high({100, 100, 10, 1, Fill::Dim, 30000});
  const std::vector<int16_t> at4 = high.Fast();
  EXPECT_EQ(high.s.MaxRowSum, 30000.0f);
  int largest = 0;
  for (size_t i = 0; i < at8.size(); ++i) {
    EXPECT_LE(std::abs(at8[i] - 2 * at4[i]), 1) << i;
    largest = std::max(largest, std::abs(int{at8[i]}));
  }
  EXPECT_GT(largest, 100);
}

// The raise happens below 15000 and only there: one below is raised, one
// above is kept (and sets its own scale).
TEST(Synthesis, MaxRowSumIsRaisedJustBelow15000AndNotAbove) {
  for (auto [before, after] :
       {std::pair{14999.0f, 15000.0f}, std::pair{15000.0f, 15000.0f}, {15001.0f, 15001.0f}}) {
    Conversion conv({100, 100, 10, 1, Fill::Dim, before});
    CollectSink sink;
    SynthesizeWaterfall(conv.s, sink);
    EXPECT_EQ(conv.s.MaxRowSum, after) << before;
    SynthesizeWaterfallLiteral(conv.s, sink);
    EXPECT_EQ(conv.s.MaxRowSum, after) << before;
  }
  EXPECT_LT(SampleScale(15001), 8.0f);
}

TEST(Synthesis, ScaledSampleRoundsTiesToEvenAndClips) {
  struct Case {
    float scale, sum;
    int16_t expected;
  };
  for (const Case c :
       {Case{1, 2.5f, 2}, Case{1, 3.5f, 4}, Case{1, -2.5f, -2}, Case{1, -3.5f, -4},
        Case{1, 0.5f, 0}, Case{1, -0.5f, 0}, Case{1, 2.4999998f, 2}, Case{1, 40000.4f, 32700},
        Case{1, -40000.4f, -32700}, Case{8, 5000.05f, 32700}, Case{1, 32699.5f, 32700},
        Case{1, 32698.5f, 32698}, Case{1, 32700.5f, 32700}, Case{1, -32700.4f, -32700},
        Case{8, 0.3125f, 2}, Case{8, 0.4375f, 4}, Case{4, -1000.125f, -4000}})
    EXPECT_EQ(ScaledSample(c.scale, c.sum), c.expected) << c.scale << " x " << c.sum;
}

// A peak limit lowers a sound that would pass it as a whole, to land its
// loudest sample on the limit, in every build and sharing of the work; a
// sound that stays below keeps its classic bits.
TEST(Synthesis, PeakLimitScalesTheWholeSoundDownOnlyWhenItMust) {
  constexpr int32_t Limit = 29204;  // -1 dBFS
  struct Case {
    const char* name;
    Sound setup;
    bool lowered;
  };
  for (const Case& c : {Case{"clipped", {100, 100, 10, 1, Fill::Loud, 15000}, true},
                        Case{"picture", {126, 126, 233, 2, Fill::Picture, 2000}, true},
                        Case{"quiet", {100, 100, 10, 1, Fill::Dim, 30000}, false}}) {
    Conversion conv(c.setup);
    const std::vector<int16_t> classic = conv.Fast();
    conv.s.PeakLimit = Limit;
    const std::vector<int16_t> fast = conv.Fast();
    ASSERT_EQ(fast.size(), classic.size()) << c.name;
    int peak = 0;
    for (const int16_t v : fast) peak = std::max(peak, std::abs(int{v}));
    if (c.lowered) {
      EXPECT_EQ(peak, Limit) << c.name;
      EXPECT_LT(conv.s.PeakGain, 1.0) << c.name;
      // The same sound, only quieter: within a step of the unclipped classic
      // samples times the gain.
      for (size_t i = 0; i < fast.size(); ++i) {
        if (std::abs(classic[i]) >= 32700) continue;
        ASSERT_LE(std::abs(fast[i] - classic[i] * conv.s.PeakGain), 1.0) << c.name << " " << i;
      }
    } else {
      EXPECT_EQ(fast, classic) << c.name;
      EXPECT_EQ(conv.s.PeakGain, 1.0) << c.name;
    }
    EXPECT_EQ(conv.Literal(), fast) << c.name;
    for (KernelPath path : Paths()) EXPECT_EQ(conv.Fast({}, path, 1), fast) << c.name;
    EXPECT_EQ(conv.Fast({}, KernelPath::Best, 3), fast) << c.name;
  }
}

TEST(Synthesis, SameSeedSameSoundNewSeedNewSound) {
  Sound setup{126, 100, 50, 3};
  const std::vector<int16_t> a = Conversion(setup).Fast();
  const std::vector<int16_t> b = Conversion(setup).Fast();
  setup.seed = 4321;
  const std::vector<int16_t> c = Conversion(setup).Fast();
  EXPECT_EQ(a, b);
  ASSERT_EQ(a.size(), c.size());
  EXPECT_NE(a, c);
}

// RowStarted and RowFinished bracket each row's samples, bottom row first,
// and no block handed to the sink spans two rows.
// The fast path makes rows on several threads but hands them over in order.
TEST(Synthesis, RowCallbacksAndBlocks) {
  for (int threads : {0, 1, 3}) {  // 0: the reference
    const bool literal = threads == 0;
    Conversion conv({50, 20, 4, 1});
    const int spr = conv.s.SamplesPerRow;
    CollectSink sink;
    RowLog rows(sink);
    if (literal)
      SynthesizeWaterfallLiteral(conv.s, sink, &rows);
    else
      detail::SynthesizeFast(conv.s, sink, &rows, {}, KernelPath::Best, threads);
    std::vector<std::string> expected;
    for (int q = 3, r = 0; q >= 0; --q, ++r) {
      expected.push_back("start " + std::to_string(q) + " @" + std::to_string(r * spr));
      expected.push_back("finish " + std::to_string(q) + " @" + std::to_string((r + 1) * spr));
    }
    EXPECT_EQ(rows.log, expected) << threads << " threads";
    for (size_t b = 0; b < sink.blockStarts.size(); ++b) {
      const size_t end =
          b + 1 < sink.blockStarts.size() ? sink.blockStarts[b + 1] : sink.samples.size();
      EXPECT_EQ(sink.blockStarts[b] / spr, (end - 1) / spr) << "block " << b;
    }
  }
}

// A sink that fails (a full disk) ends the synthesis with its error; the
// other threads stop and nothing more reaches the sink.
TEST(Synthesis, FailingSinkStopsEveryThread) {
  class FailingSink : public SampleSink {
   public:
    int blocks = 0;
    void Write(std::span<const int16_t>) override {
      if (++blocks == 3) throw std::runtime_error("disk full");
    }
  };
  Conversion conv({200, 200, 233, 60});
  for (int threads : {1, 2, 4}) {
    FailingSink sink;
    EXPECT_THROW(detail::SynthesizeFast(conv.s, sink, nullptr, {}, KernelPath::Best, threads),
                 std::runtime_error);
    EXPECT_EQ(sink.blocks, 3) << threads << " threads";
  }
}

}  // namespace
}  // namespace tessaro
