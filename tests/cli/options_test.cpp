// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/cli/convert.h"
#include "tools/cli/options.h"

namespace tessaro::cli {
namespace {

// One table row: the arguments as passed to ParseArguments, with no program name first (an empty
// list already fails with "no picture given"), and the exact text its UsageError must carry.
struct BadArgs {
  std::vector<std::string> args;
  std::string message;  // the whole UsageError text
};

// gtest finds this overload by argument-dependent lookup and uses it to name each parameterised
// instance in its output. Only the arguments are printed; a wrong message still shows in full in
// the EXPECT_EQ failure.
void PrintTo(const BadArgs& c, std::ostream* os) {
  *os << testing::PrintToString(c.args);
}

// Each BadArgs in the Values list below becomes one instance of the test that follows.
class ArgumentErrors : public testing::TestWithParam<BadArgs> {};

TEST_P(ArgumentErrors, NameTheOptionAndWhatItAccepts) {
  const BadArgs& c = GetParam();
  try {
    // A parse that throws anything other than UsageError is not caught here, so gtest reports that
    // instance as failed.
    ParseArguments(c.args);
    // Reached only when parsing returns normally.
    FAIL() << "accepted: " << testing::PrintToString(c.args);
  } catch (const UsageError& e) {
    // The whole text is compared, so any change in the parser's wording must be matched in the
    // table.
    EXPECT_EQ(e.what(), c.message);
  }
}

// The table also fixes how values are read. The --center limits are 1300 and 1700: 1290 and 1710
// fall outside them, and 1305 is inside but leaves 5 over a step of 10. Both "--center=1710" and
// "--center 1290" are read. A 20-digit --contrast is reported as not a whole number rather than
// out of range. --seed takes neither "-1" nor "0x10". An empty value is not a number. Options such
// as --device, --no-save and --cw-wpm are refused without the option they depend on.
INSTANTIATE_TEST_SUITE_P(
    Table, ArgumentErrors,
    testing::Values(
        BadArgs{{}, "no picture given"}, BadArgs{{"--report"}, "no picture given"},
        BadArgs{{"--center", "1290", "a.png"},
                "--center: 1290 is out of range (1300..1700 Hz, in steps of 10)"},
        BadArgs{{"--center=1710", "a.png"},
                "--center: 1710 is out of range (1300..1700 Hz, in steps of 10)"},
        BadArgs{{"--center", "1305", "a.png"},
                "--center: 1305 is not a multiple of 10 (1300..1700 Hz, in steps of 10)"},
        BadArgs{{"--bandwidth", "990", "a.png"},
                "--bandwidth: 990 is out of range (1000..2800 Hz, in steps of 10)"},
        BadArgs{{"--bandwidth", "2801", "a.png"},
                "--bandwidth: 2801 is out of range (1000..2800 Hz, in steps of 10)"},
        BadArgs{{"--bandwidth", "1915", "a.png"},
                "--bandwidth: 1915 is not a multiple of 10 (1000..2800 Hz, in steps of 10)"},
        BadArgs{{"--delta-f", "13", "a.png"}, "--delta-f: 13 is out of range (14..20 Hz)"},
        BadArgs{{"--delta-f", "21", "a.png"}, "--delta-f: 21 is out of range (14..20 Hz)"},
        BadArgs{{"--duration", "0", "a.png"}, "--duration: 0 is out of range (1..60 s)"},
        BadArgs{{"--duration", "61", "a.png"}, "--duration: 61 is out of range (1..60 s)"},
        BadArgs{{"--duration", "2.5", "a.png"},
                "--duration: '2.5' is not a whole number (1..60 s)"},
        BadArgs{{"--contrast", "9", "a.png"}, "--contrast: 9 is out of range (10..300)"},
        BadArgs{{"--contrast", "301", "a.png"}, "--contrast: 301 is out of range (10..300)"},
        BadArgs{{"--brightness", "44", "a.png"}, "--brightness: 44 is out of range (45..210)"},
        BadArgs{{"--brightness", "211", "a.png"}, "--brightness: 211 is out of range (45..210)"},
        BadArgs{{"--brightness", "", "a.png"}, "--brightness: '' is not a whole number (45..210)"},
        BadArgs{{"--contrast", "99999999999999999999", "a.png"},
                "--contrast: '99999999999999999999' is not a whole number (10..300)"},
        BadArgs{{"--seed", "-1", "a.png"},
                "--seed: '-1' is not a whole number (0..18446744073709551615)"},
        BadArgs{{"--seed", "0x10", "a.png"},
                "--seed: '0x10' is not a whole number (0..18446744073709551615)"},
        BadArgs{{"a.png", "--center"}, "--center needs a value"},
        BadArgs{{"a.png", "-o"}, "-o needs a value"},
        BadArgs{{"--inverted=yes", "a.png"}, "--inverted takes no value"},
        BadArgs{{"--frobnicate", "a.png"}, "unknown option '--frobnicate'"},
        BadArgs{{"-x", "a.png"}, "unknown option '-x'"},
        BadArgs{{"--device", "default", "a.png"}, "--device needs --play"},
        BadArgs{{"--cw-wpm", "20", "a.png"}, "--cw-wpm needs --cw-id CALL"},
        BadArgs{{"--cw-id-first", "a.png"}, "--cw-id-first needs --cw-id CALL"},
        BadArgs{{"--cw-id", "N0CALL", "--cw-wpm", "41", "a.png"},
                "--cw-wpm: 41 is out of range (5..40 WPM)"},
        BadArgs{{"--cw-id", "N0CALL", "--cw-tone", "99", "a.png"},
                "--cw-tone: 99 is out of range (100..5000 Hz)"},
        BadArgs{{"--cw-id", "N0CALL!", "a.png"},
                "--cw-id: the call sign holds '!', which Morse does not send (letters, digits "
                "and / ? . , = -)"},
        BadArgs{{"--no-save", "--rig", "2", "a.png"}, "--no-save needs --play"},
        BadArgs{{"--play", "--level", "1", "a.png"}, "--level: 1 is out of range (-40..0 dB)"},
        BadArgs{{"--play", "--level", "-41", "a.png"}, "--level: -41 is out of range (-40..0 dB)"},
        BadArgs{{"--play", "--ptt-delay", "2001", "a.png"},
                "--ptt-delay: 2001 is out of range (0..2000 ms)"},
        BadArgs{{"--play", "--rig", "0", "a.png"}, "--rig: 0 is out of range (1..1000000)"},
        BadArgs{{"--play", "--ptt", "vox", "a.png"},
                "--ptt: 'vox' is not cat, data, rts, dtr, cm108 or none"},
        BadArgs{{"--play", "--ptt", "data", "a.png"},
                "--ptt data needs --rig MODEL (rigctl -l lists the model numbers)"},
        BadArgs{{"--play", "--frequency", "14.230M", "a.png"},
                "--frequency needs --rig MODEL: the rig is set through Hamlib"},
        BadArgs{{"--play", "--rig", "2", "--frequency", "14.2300005M", "a.png"},
                "--frequency: '14.2300005M' is not a frequency in whole hertz (14230000, "
                "14.230M, 7074k)"},
        BadArgs{{"--play", "--rig", "2", "--frequency", "fourteen", "a.png"},
                "--frequency: 'fourteen' is not a frequency in whole hertz (14230000, 14.230M, "
                "7074k)"},
        BadArgs{{"--play", "--rig", "2", "--mode", "SSB", "a.png"},
                "--mode: 'SSB' is not one of USB, LSB, PKTUSB, PKTLSB, AM, FM, PKTFM, DSB, CW, "
                "RTTY"},
        BadArgs{{"--play", "--rig", "2", "--rig-conf", "timeout", "a.png"},
                "--rig-conf: 'timeout' is not TOKEN=VALUE"},
        BadArgs{{"--play", "--rig", "2", "--ptt-port", "/dev/hidraw1", "a.png"},
                "--ptt-port is for --ptt cm108 (the interface's /dev/hidrawN)"},
        BadArgs{{"--play", "--ptt", "cat", "a.png"},
                "--ptt cat needs --rig MODEL (rigctl -l lists the model numbers)"},
        BadArgs{{"--play", "--ptt", "dtr", "a.png"},
                "--ptt dtr needs --rig-port with the serial line, such as /dev/ttyUSB0"},
        BadArgs{{"--play", "--ptt", "none", "--rig-port", "/dev/ttyS0", "a.png"},
                "--ptt none keys nothing (the transmitter's VOX does); leave out --rig and "
                "--rig-port"},
        BadArgs{{"--play", "--no-save", "-o", "a.wav", "a.png"},
                "--no-save writes no WAV file; leave out -o"},
        BadArgs{{"--peak", "0", "a.png"}, "--peak: '0' is not a level in -40..-0.1 dBFS"},
        BadArgs{{"--peak", "-1dB", "a.png"}, "--peak: '-1dB' is not a level in -40..-0.1 dBFS"},
        BadArgs{{"--peak", "-1", "--mix", "t.wav", "-o", "m.wav", "a.png"},
                "--peak keeps a sound of its own below a level; in a --mix, --gain sets the "
                "picture's level and clipped samples are told"},
        BadArgs{{"--low", "200", "--cw-id", "N0CALL", "a.png"},
                "--cw-id identifies the classic sound, the one --play sends; the canvas's sound "
                "(--rate, --low, ...) goes to a file only and is not identified: leave it out"}));

// Covers the sending settings left at their defaults. Without --rig the model is DummyRigModel and
// PTT is None. Giving --rig alone makes PTT Cat. An explicit --ptt rts keeps the dummy model.
TEST(Arguments, SendingDefaults) {
  struct Case {
    std::vector<std::string> args;
    send::PttMethod ptt;
    int model;
  } cases[] = {
      {{"--play", "a.png"}, send::PttMethod::None, send::DummyRigModel},
      {{"--play", "--rig", "3073", "--rig-port", "/dev/ttyUSB0", "a.png"},
       send::PttMethod::Cat,
       3073},
      {{"--play", "--ptt", "rts", "--rig-port", "/dev/ttyUSB0", "a.png"},
       send::PttMethod::Rts,
       send::DummyRigModel},
  };
  for (const Case& c : cases) {
    const Options o = ParseArguments(c.args);
    EXPECT_EQ(o.sending.rig.ptt, c.ptt) << testing::PrintToString(c.args);
    EXPECT_EQ(o.sending.rig.model, c.model) << testing::PrintToString(c.args);
    // Every case expects the same defaults: the "default" device, a level of 0 dB and a PTT delay
    // of 100.
    EXPECT_EQ(o.sending.device, "default");
    EXPECT_EQ(o.sending.levelDb, 0);
    EXPECT_EQ(o.sending.pttDelay.count(), 100);
  }
  // Sets every rig option at once. Without --rig, both --frequency and --ptt-port would be
  // refused, as the table shows.
  const Options rig = ParseArguments(std::vector<std::string>{
      "--play", "--rig", "3073", "--rig-port", "/dev/ttyUSB0", "--rig-speed", "19200", "--rig-conf",
      "civaddr=0x94,timeout=500", "--frequency", "14.230M", "--mode", "usb", "--ptt", "cm108",
      "--ptt-port", "/dev/hidraw2", "a.png"});
  EXPECT_EQ(rig.sending.rig.serialSpeed, 19200);
  // "civaddr=0x94,timeout=500" is split at commas into TOKEN=VALUE pairs, kept in the order given.
  EXPECT_EQ(rig.sending.rig.conf, (std::vector<std::pair<std::string, std::string>>{
                                      {"civaddr", "0x94"}, {"timeout", "500"}}));
  // "14.230M" is scaled to whole hertz: 14.230 × 1,000,000 = 14230000.
  EXPECT_EQ(rig.sending.rig.frequencyHz, 14230000);
  // The mode is matched without regard to case and stored in capitals, so "usb" becomes "USB".
  EXPECT_EQ(rig.sending.rig.mode, "USB");
  EXPECT_EQ(rig.sending.rig.ptt, send::PttMethod::Cm108);
  EXPECT_EQ(rig.sending.rig.pttPort, "/dev/hidraw2");
  // Set up through the rig, keyed by VOX.
  EXPECT_EQ(ParseArguments(std::vector<std::string>{"--play", "--rig", "2", "--ptt", "none",
                                                    "--frequency", "7074k", "a.png"})
                .sending.rig.frequencyHz,
            7074000);
  // --text stands in for a picture, so no picture name is needed. "--level=-6" uses the equals
  // spelling, so the negative value sits in the same argument as its option.
  const Options text = ParseArguments(std::vector<std::string>{
      "--text", "CQ", "--play", "--no-save", "--level=-6", "--device", "pulse", "--ptt-delay=0"});
  EXPECT_TRUE(text.noSave);
  EXPECT_EQ(text.sending.levelDb, -6);
  EXPECT_EQ(text.sending.device, "pulse");
  EXPECT_EQ(text.sending.pttDelay.count(), 0);
}

// Mixes the "--name=value" spelling, the "--name value" spelling and a short option with its value
// attached ("-oout/" gives "out/").
TEST(Arguments, ReadEveryOptionInEitherSpelling) {
  const std::vector<std::string> args = {
      "a.png",  "--bandwidth=2800",     "--center",   "1300",   "-oout/",           "--delta-f",
      "14",     "--duration=60",        "--contrast", "150",    "--brightness=100", "--inverted",
      "--seed", "18446744073709551615", "--force",    "--json", "--spectrogram",    "w.png",
      "--",     "--odd name.png"};
  const Options o = ParseArguments(args);
  // Everything after "--" is a picture, even a name that starts with dashes.
  EXPECT_EQ(o.pictures, (std::vector<std::string>{"a.png", "--odd name.png"}));
  EXPECT_EQ(o.output, "out/");
  // Center and bandwidth are kept as moves in the order given, in units of 10 Hz. Bandwidth 2800
  // becomes 280 and comes first; center 1300 becomes 130.
  ASSERT_EQ(o.frequencyMoves.size(), 2u);
  EXPECT_EQ(o.frequencyMoves[0].param, Param::Bandwidth10Hz);
  EXPECT_EQ(o.frequencyMoves[0].value, 280);
  EXPECT_EQ(o.frequencyMoves[1].param, Param::Center10Hz);
  EXPECT_EQ(o.frequencyMoves[1].value, 130);
  EXPECT_EQ(o.deltaF, 14);
  EXPECT_EQ(o.duration, 60);
  EXPECT_EQ(o.contrast, 150);
  EXPECT_EQ(o.brightness, 100);
  EXPECT_TRUE(o.inverted);
  // The seed takes the whole unsigned 64-bit range, up to UINT64_MAX.
  EXPECT_EQ(o.seed, UINT64_MAX);
  EXPECT_TRUE(o.force);
  EXPECT_TRUE(o.json);
  EXPECT_EQ(o.spectrogram, "w.png");
  // --report is off when it is not given.
  EXPECT_FALSE(o.report);
}

TEST(Arguments, HelpAndVersionNeedNoPicture) {
  // Unlike an empty argument list, which throws "no picture given", --help and --version parse
  // without a picture.
  EXPECT_TRUE(ParseArguments(std::vector<std::string>{"--help"}).help);
  EXPECT_TRUE(ParseArguments(std::vector<std::string>{"-h"}).help);
  EXPECT_TRUE(ParseArguments(std::vector<std::string>{"--version"}).version);
  // The help text must say how the seed is used: std::mt19937_64 seeded with N.
  EXPECT_NE(HelpText().find("std::mt19937_64 seeded with N"), std::string::npos);
}

// The floor coupling acts like two slider moves: the value given later stays.
TEST(Settings, FloorCouplingFollowsTheOrderGiven) {
  // Each case gives the parameters in units of 10 Hz and the resulting carrier edges in Hz. Each
  // edge is the centre plus or minus half the bandwidth, with the half taken by integer division.
  // With the defaults, 190/2 = 95, so the edges are 1500 - 950 = 550 and 1500 + 950 = 2450.
  struct Case {
    std::vector<std::string> args;
    int32_t centre, bandwidth, lowFreq, highFreq;
    std::vector<std::string> notes;
  };
  // With center 1300 given before bandwidth 2800, the low edge would be 1300 - 1400 = -100. The
  // centre is therefore raised to 1500, which gives edges of 100 and 2900. Given in the other
  // order, the bandwidth shrinks instead, to 2400: 1300 - 1200 = 100, and 1300 + 1200 = 2500.
  const Case cases[] = {
      {{"a.png"}, 150, 190, 550, 2450, {}},
      {{"--center", "1300", "--bandwidth", "2800", "a.png"},
       150,
       280,
       100,
       2900,
       {"--bandwidth 2800 Hz moved the centre from 1300 Hz to 1500 Hz to keep the lowest carrier "
        "at 100 Hz or above"}},
      {{"--bandwidth", "2800", "--center", "1300", "a.png"},
       130,
       240,
       100,
       2500,
       {"--center 1300 Hz moved the bandwidth from 2800 Hz to 2400 Hz to keep the lowest carrier "
        "at 100 Hz or above"}},
      // 2410 div 20 = 120: the lowest carrier sits exactly on 100 Hz, no move.
      {{"--center", "1300", "--bandwidth", "2410", "a.png"}, 130, 241, 100, 2500, {}},
  };
  for (const Case& c : cases) {
    // MakeSettings applies the parsed moves in order. Only the value given later is kept as given.
    const Settings s = MakeSettings(ParseArguments(c.args));
    SCOPED_TRACE(testing::PrintToString(c.args));
    EXPECT_EQ(s.params.Center10Hz, c.centre);
    EXPECT_EQ(s.params.Bandwidth10Hz, c.bandwidth);
    EXPECT_EQ(s.lowFreq, c.lowFreq);
    EXPECT_EQ(s.highFreq, c.highFreq);
    // A note is made only when the coupling changed the value given earlier; otherwise the list
    // stays empty.
    EXPECT_EQ(s.notes, c.notes);
  }
}

// The first argument says whether the contrast test and the brightness test passed, in that order.
// The spread is the upper extreme minus the lower: 170 - (-10) = 180. The sum adds them: 30 + 300
// = 330.
TEST(Settings, ReadinessMessageGivesTheFailedTestAndTheExtremes) {
  EXPECT_EQ(ReadinessMessage({false, true}, -10, 170),
            "levels not ready: contrast spread 180 (needs more than 220; extremes -10..170)");
  EXPECT_EQ(ReadinessMessage({true, false}, 30, 300),
            "levels not ready: brightness sum 330 (needs 216..294; extremes 30..300)");
  // When both tests fail, both reasons appear, contrast first, joined by ", ".
  EXPECT_EQ(ReadinessMessage({false, false}, 0, 10),
            "levels not ready: contrast spread 10 (needs more than 220; extremes 0..10), "
            "brightness sum 10 (needs 216..294; extremes 0..10)");
}

}  // namespace
}  // namespace tessaro::cli
