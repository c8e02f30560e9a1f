// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "core/params.h"

namespace tessaro {
namespace {

// Gives each parameter the short name that the recorder writes into its log lines and that failure
// messages print; the expected logs below match these spellings exactly, so renaming one means
// editing every case that uses it. Any value outside the listed enumerators falls through to "?".
const char* ParamName(Param p) {
  switch (p) {
    case Param::Contrast:
      return "Contrast";
    case Param::Brightness:
      return "Brightness";
    case Param::Center10Hz:
      return "Center";
    case Param::Bandwidth10Hz:
      return "Bandwidth";
    case Param::DeltaF:
      return "DeltaF";
    case Param::Duration:
      return "Duration";
    case Param::Inverted:
      return "Inverted";
  }
  return "?";
}

// Gives each text slot the label that prefixes its log line, so a notification reads as "Low: 550
// Hz" or "Carriers: 126 carriers"; the expected logs depend on these exact labels.
const char* TextName(Text t) {
  switch (t) {
    case Text::LowEnd:
      return "Low";
    case Text::CentreUnder:
      return "CentreUnder";
    case Text::HighEnd:
      return "High";
    case Text::Centre:
      return "Centre";
    case Text::Bandwidth:
      return "Bandwidth";
    case Text::Spacing:
      return "Spacing";
    case Text::CarrierCount:
      return "Carriers";
    case Text::Duration:
      return "Duration";
    case Text::Contrast:
      return "Contrast";
    case Text::Brightness:
      return "Brightness";
  }
  return "?";
}

// Logs every notification in order, so nesting shows: a rule that runs inside
// another appears between the outer rule's own steps.
class Recorder : public ParameterListener {
 public:
  // Every notification in arrival order, so a test can compare the whole sequence, nesting
  // included, with one equality check.
  std::vector<std::string> log;
  // Logs the value as stored after clamping, not as requested; a brightness of 300 appears as "set
  // Brightness=210".
  void ValueChanged(Param p, int32_t v) override {
    log.push_back(std::string("set ") + ParamName(p) + "=" + std::to_string(v));
  }
  void TextChanged(Text t, const std::string& s) override {
    log.push_back(std::string(TextName(t)) + ": " + s);
  }
  void LockChanged(bool locked) override { log.push_back(locked ? "locked" : "unlocked"); }
  // The re-fit request is logged as "segue" and the level pass below as "ajusta"; the expected
  // logs use these words literally.
  void RefitDue() override { log.push_back("segue"); }
  void AdjustDue() override { log.push_back("ajusta"); }
};

struct Model {
  ConversionParameters p;
  SharedState s;
  // Built from references to p and s, which are declared above it and so are constructed first;
  // moving this member above them would hand the model unconstructed records.
  ParameterModel m{p, s};
  Recorder rec;

  // Start-up with some parameters moved first, then a clean log.
  Model(int centre = 150, int bandwidth = 190, int deltaF = 15) {
    // Written before StartUp so the derived frequencies and texts come from these values rather
    // than from the record's defaults.
    p.Center10Hz = centre;
    p.Bandwidth10Hz = bandwidth;
    p.DeltaF = deltaF;
    m.StartUp();
    // Attached only after StartUp, so start-up's own texts never reach the log and each test sees
    // just what it does itself.
    m.SetListener(&rec);
  }
};

TEST(ParameterModel, StartUpDerivesFrequenciesAndShowsEveryTextButContrastAndBrightness) {
  ConversionParameters p;
  SharedState s;
  ParameterModel m(p, s);
  Recorder rec;
  // Attached before StartUp, unlike in Model, so the start-up texts are recorded.
  m.SetListener(&rec);
  m.StartUp();
  // Centre 150 and bandwidth 190 are in 10 Hz steps: 1500 − 1900/2 = 550 and 1500 + 950 = 2450.
  EXPECT_EQ(s.LowFreq, 550);
  EXPECT_EQ(s.HighFreq, 2450);
  // The shared count stays zero although the carrier text below reports 126, which is 1900 Hz / 15
  // Hz = 126.67 truncated.
  EXPECT_EQ(s.Carriers, 0);
  EXPECT_EQ(rec.log,
            (std::vector<std::string>{
                "Low: 550 Hz", "High: 2450 Hz", "Centre: Center freq. = 1500 Hz",
                "Bandwidth: Bandwidth = 1900 Hz", "Duration: Duration = 30 sec.",
                "CentreUnder: 1500 Hz", "Spacing: Delta F = 15 Hz", "Carriers: 126 carriers"}));
  // These two texts are not sent at start-up, yet FormatText still renders them from the default
  // levels 155 and 127.
  EXPECT_EQ(FormatText(Text::Contrast, p, s), "Contrast = 155");
  EXPECT_EQ(FormatText(Text::Brightness, p, s), "Brightness = 127");
  for (Param locked : {Param::Contrast, Param::Brightness, Param::Bandwidth10Hz, Param::DeltaF})
    EXPECT_TRUE(m.Locked(locked)) << ParamName(locked);
  for (Param free : {Param::Center10Hz, Param::Duration, Param::Inverted})
    EXPECT_FALSE(m.Locked(free)) << ParamName(free);
}

// The time-scale choice is bound as the sliders are: clamped, stored in the
// record, told to the listener once per change, and it runs no rule.
TEST(ParameterModel, InvertedIsAParameterLikeTheSliders) {
  Model t;
  t.m.Assign(Param::Inverted, 1);
  EXPECT_TRUE(t.p.Inverted);
  EXPECT_EQ(t.m.Value(Param::Inverted), 1);
  // Assign tells the listener only when the stored value changes; Inverted has no rule, so an
  // unchanged value produces no log line at all.
  t.m.Assign(Param::Inverted, 1);     // unchanged: nothing
  t.m.UserMove(Param::Inverted, -3);  // clamped to "Normal"
  EXPECT_FALSE(t.p.Inverted);
  t.m.UserMove(Param::Inverted, 0);  // a move to the same choice tells nothing
  EXPECT_EQ(t.rec.log, (std::vector<std::string>{"set Inverted=1", "set Inverted=0"}));
}

struct AssignCase {
  const char* name;
  int centre, bandwidth, deltaF;  // before the assignment
  Param param;
  int value;
  int lowFreq, highFreq;  // after
  std::vector<std::string> log;
};

// Lets gtest print a failing case by its name rather than as raw bytes.
void PrintTo(const AssignCase& c, std::ostream* os) {
  *os << c.name;
}

class Assignment : public testing::TestWithParam<AssignCase> {};

TEST_P(Assignment, RunsRulesNestedInOrder) {
  const AssignCase& c = GetParam();
  // Starts from the case's own centre, bandwidth and spacing, with a clean log, so the single
  // Assign accounts for every line and for the final frequencies.
  Model t(c.centre, c.bandwidth, c.deltaF);
  t.m.Assign(c.param, c.value);
  EXPECT_EQ(t.rec.log, c.log);
  EXPECT_EQ(t.s.LowFreq, c.lowFreq);
  EXPECT_EQ(t.s.HighFreq, c.highFreq);
}

// The floor is a low edge of 100 Hz. Example: centre 130 with bandwidth 242 halves to 121, so the
// low edge would be 1300 − 1210 = 90 Hz, below the floor. Either the centre rises to 10 + 121 =
// 131, or, when the centre is moved, the bandwidth becomes 2 × (130 − 10) = 240. The carrier count
// is the bandwidth in Hz divided by the spacing, truncated: 2400 / 14 gives 171. A centre change
// that keeps the floor sends no carrier count and no "segue".
INSTANTIATE_TEST_SUITE_P(
    Coupling, Assignment,
    testing::Values(
        // The bandwidth rule, with its re-fit, runs inside the centre rule.
        AssignCase{"CentreDownToFloorNarrowsBand",
                   150,
                   280,
                   14,
                   Param::Center10Hz,
                   130,
                   100,
                   2500,
                   {"set Center=130", "CentreUnder: 1300 Hz", "set Bandwidth=240",
                    "Bandwidth: Bandwidth = 2400 Hz", "Low: 100 Hz", "High: 2500 Hz",
                    "Carriers: 171 carriers", "segue", "Bandwidth: Bandwidth = 2400 Hz",
                    "Low: 100 Hz", "High: 2500 Hz", "Centre: Center freq. = 1300 Hz"}},
        // The centre rule runs inside the bandwidth rule, finds the floor
        // met and leaves the bandwidth alone; the re-fit comes last.
        AssignCase{"BandUpToFloorRaisesCentre",
                   135,
                   190,
                   15,
                   Param::Bandwidth10Hz,
                   280,
                   100,
                   2900,
                   {"set Bandwidth=280", "set Center=150", "CentreUnder: 1500 Hz", "Low: 100 Hz",
                    "High: 2900 Hz", "Centre: Center freq. = 1500 Hz",
                    "Centre: Center freq. = 1500 Hz", "Bandwidth: Bandwidth = 2800 Hz",
                    "Low: 100 Hz", "High: 2900 Hz", "Carriers: 186 carriers", "segue"}},
        // Exactly on the floor does not couple.
        AssignCase{"BandOnFloorDoesNotCouple",
                   130,
                   200,
                   15,
                   Param::Bandwidth10Hz,
                   241,
                   100,
                   2500,
                   {"set Bandwidth=241", "Bandwidth: Bandwidth = 2410 Hz", "Low: 100 Hz",
                    "High: 2500 Hz", "Carriers: 160 carriers", "segue"}},
        // Just below the floor (90 Hz) couples, from either side.
        AssignCase{"BandJustBelowFloorRaisesCentre",
                   130,
                   200,
                   15,
                   Param::Bandwidth10Hz,
                   242,
                   100,
                   2520,
                   {"set Bandwidth=242", "set Center=131", "CentreUnder: 1310 Hz", "Low: 100 Hz",
                    "High: 2520 Hz", "Centre: Center freq. = 1310 Hz",
                    "Centre: Center freq. = 1310 Hz", "Bandwidth: Bandwidth = 2420 Hz",
                    "Low: 100 Hz", "High: 2520 Hz", "Carriers: 161 carriers", "segue"}},
        AssignCase{"CentreJustBelowFloorNarrowsBand",
                   131,
                   242,
                   15,
                   Param::Center10Hz,
                   130,
                   100,
                   2500,
                   {"set Center=130", "CentreUnder: 1300 Hz", "set Bandwidth=240",
                    "Bandwidth: Bandwidth = 2400 Hz", "Low: 100 Hz", "High: 2500 Hz",
                    "Carriers: 160 carriers", "segue", "Bandwidth: Bandwidth = 2400 Hz",
                    "Low: 100 Hz", "High: 2500 Hz", "Centre: Center freq. = 1300 Hz"}},
        // Halving first: an odd bandwidth loses 10 Hz of span.
        AssignCase{"OddBandwidth",
                   150,
                   190,
                   15,
                   Param::Bandwidth10Hz,
                   191,
                   550,
                   2450,
                   {"set Bandwidth=191", "Bandwidth: Bandwidth = 1910 Hz", "Low: 550 Hz",
                    "High: 2450 Hz", "Carriers: 127 carriers", "segue"}},
        AssignCase{
            "CarriersAtTop",
            150,
            280,
            15,
            Param::DeltaF,
            14,
            100,
            2900,
            {"set DeltaF=14", "Spacing: Delta F = 14 Hz", "Carriers: 200 carriers", "segue"}},
        AssignCase{"CarriersAtBottom",
                   150,
                   100,
                   15,
                   Param::DeltaF,
                   20,
                   1000,
                   2000,
                   {"set DeltaF=20", "Spacing: Delta F = 20 Hz", "Carriers: 50 carriers", "segue"}},
        AssignCase{"ClampedAbove",
                   150,
                   190,
                   15,
                   Param::Center10Hz,
                   999,
                   750,
                   2650,
                   {"set Center=170", "CentreUnder: 1700 Hz", "Low: 750 Hz", "High: 2650 Hz",
                    "Centre: Center freq. = 1700 Hz"}},
        AssignCase{"ClampedBelowToSameValueDoesNothing",
                   130,
                   190,
                   15,
                   Param::Center10Hz,
                   -5,
                   350,
                   2250,
                   {}},
        AssignCase{"SameValueDoesNothing", 150, 190, 15, Param::Bandwidth10Hz, 190, 550, 2450, {}},
        AssignCase{"ContrastRunsAjusta",
                   150,
                   190,
                   15,
                   Param::Contrast,
                   100,
                   550,
                   2450,
                   {"set Contrast=100", "ajusta"}},
        AssignCase{"BrightnessRunsAjusta",
                   150,
                   190,
                   15,
                   Param::Brightness,
                   300,
                   550,
                   2450,
                   {"set Brightness=210", "ajusta"}}),
    [](const testing::TestParamInfo<AssignCase>& info) { return std::string(info.param.name); });

// The figures fit 11025 samples per second: 60 s on a single row is 661500 samples, and over 233
// rows it is 661500 / 233 = 2839.05, truncated to 2839. With no picture height, SamplesPerRow
// stays 0.
TEST(ParameterModel, DurationRuleSetsSamplesPerRowOnlyWithAPicture) {
  struct Case {
    int picHeight, duration, samplesPerRow;
  };
  for (const Case c :
       {Case{233, 60, 2839}, Case{233, 1, 47}, Case{1, 60, 661500}, Case{0, 45, 0}}) {
    Model t;
    t.s.PicHeight = c.picHeight;
    t.m.Assign(Param::Duration, c.duration);
    EXPECT_EQ(t.s.SamplesPerRow, c.samplesPerRow) << c.picHeight << " rows, " << c.duration << " s";
    // Whatever else the rule logs, its last line is always the duration text.
    EXPECT_EQ(t.rec.log.back(), "Duration: Duration = " + std::to_string(c.duration) + " sec.");
  }
}

// Unlike Assign, a user move runs the parameter's rule and re-sends its texts even when the value
// is unchanged, but the unchanged value itself is not reported with a "set" line.
TEST(ParameterModel, UserMoveRunsTheRuleEvenForTheSameValue) {
  Model t;
  t.m.UserMove(Param::Duration, 30);
  t.m.UserMove(Param::Center10Hz, 150);
  EXPECT_EQ(t.rec.log, (std::vector<std::string>{
                           "Duration: Duration = 30 sec.", "CentreUnder: 1500 Hz", "Low: 550 Hz",
                           "High: 2450 Hz", "Centre: Center freq. = 1500 Hz"}));
  t.rec.log.clear();
  // 75 is above the top of the range, so 60 is stored, and the change is reported before the
  // rule's text.
  t.m.UserMove(Param::Duration, 75);  // clamped, then stored
  EXPECT_EQ(t.p.Duration, 60);
  EXPECT_EQ(t.rec.log,
            (std::vector<std::string>{"set Duration=60", "Duration: Duration = 60 sec."}));
}

TEST(ParameterModel, LockedParametersIgnoreTheUserButNotTheSystem) {
  Model t;
  // Both parameters are locked from start-up, so these moves are dropped entirely: nothing is
  // stored and nothing is logged.
  t.m.UserMove(Param::Bandwidth10Hz, 250);
  t.m.UserMove(Param::Contrast, 50);
  EXPECT_TRUE(t.rec.log.empty());
  EXPECT_EQ(t.p.Bandwidth10Hz, 190);

  // Assign is the system's path and passes the lock.
  t.m.Assign(Param::Contrast, 120);
  EXPECT_EQ(t.p.Contrast, 120);
  EXPECT_EQ(t.rec.log, (std::vector<std::string>{"set Contrast=120", "ajusta"}));

  t.rec.log.clear();
  t.m.Unlock();
  t.m.Unlock();  // only the first unlock is news
  EXPECT_EQ(t.rec.log, (std::vector<std::string>{"unlocked"}));
  EXPECT_FALSE(t.m.AnyLocked());

  t.rec.log.clear();
  // The value already equals 120, so only the rule runs, with no "set" line.
  t.m.UserMove(Param::Contrast, 120);
  EXPECT_EQ(t.rec.log, (std::vector<std::string>{"ajusta"}));
}

// Before the first fit the bandwidth is locked at 190, so no centre position
// reaches the floor and nothing can ask for a re-fit.
TEST(ParameterModel, NoRefitPossibleBeforeTheFirstFit) {
  Model t;
  // The centre is clamped at 130 on the way down. With the half-bandwidth fixed at 95, the low
  // edge never falls below 1300 − 950 = 350 Hz, which stays clear of the 100 Hz floor.
  for (int centre = 170; centre >= 100; --centre) t.m.UserMove(Param::Center10Hz, centre);
  EXPECT_EQ(t.s.LowFreq, 350);
  for (const std::string& line : t.rec.log) EXPECT_NE(line, "segue");
}

}  // namespace
}  // namespace tessaro
