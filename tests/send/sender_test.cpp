// SPDX-License-Identifier: GPL-3.0-or-later
#include "send/sender.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "send/cwid.h"
#include "tests/send/pacedsink.h"
#include "tests/send/rigctld.h"
#include "tests/support/morse.h"

namespace tessaro::send {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

constexpr int Rows = 100;
constexpr int SamplesPerRow = 110;  // a sound of one second

// Every value from -32700 to 32700 in a scrambled order, ends included.
std::vector<int16_t> TestSound() {
  std::vector<int16_t> s(Rows * SamplesPerRow);
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<int16_t>(i * 7919 % 65401 - 32700);
  return s;
}

class Scratch {
 public:
  Scratch() {
    char name[] = "/tmp/tessaro-send-XXXXXX";
    dir_ = mkdtemp(name);
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string raw() const { return (dir_ / "played.raw").string(); }
  std::string device() const { return "file:FILE=" + raw() + ",FORMAT=raw"; }
  std::vector<int16_t> played() const {
    std::ifstream in(raw(), std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    std::vector<int16_t> s(bytes.size() / 2);
    for (size_t i = 0; i < s.size(); ++i)
      s[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                  static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
    return s;
  }
  uintmax_t playedBytes() const {
    std::error_code ec;
    const uintmax_t size = fs::file_size(raw(), ec);
    return ec ? 0 : size;
  }

 private:
  fs::path dir_;
};

// Records what the sending told, and asks the rig at every progress report.
struct Watcher : SendObserver {
  test::Rigctld* rig = nullptr;
  const Scratch* scratch = nullptr;
  std::function<void(int)> onProgress;  // with the report's number, from 1

  int reports = 0;
  bool keyedAtEveryReport = true;
  uintmax_t bytesAtFirstReport = 0;
  SendProgress first, last;
  std::vector<bool> keys;
  std::vector<std::string> warnings;
  std::vector<std::chrono::steady_clock::time_point> warned;
  int finished = 0;

  void Progress(const SendProgress& p) override {
    if (++reports == 1) {
      first = p;
      if (scratch) bytesAtFirstReport = scratch->playedBytes();
    }
    last = p;
    if (rig && rig->Ptt() != 1) keyedAtEveryReport = false;
    if (onProgress) onProgress(reports);
  }
  void KeyChanged(bool keyed) override { keys.push_back(keyed); }
  void Warning(const std::string& m) override {
    warnings.push_back(m);
    warned.push_back(std::chrono::steady_clock::now());
  }
  void Finished(const SendResult&) override { ++finished; }
};

SendResult SendAndWait(Sender& sender, const SendSettings& settings, Watcher& watcher) {
  const std::vector<int16_t> sound = TestSound();
  sender.Start(sound, SamplesPerRow, settings, &watcher);
  EXPECT_TRUE(sender.WaitFor(milliseconds(20000))) << "the sending did not end";
  return sender.Wait();
}

// Every sample at the level chosen, the last half second too, which ALSA's
// file plug-in keeps back until more comes: the plug-in as the device, and
// behind a plug.
TEST(Send, PlaysTheSamplesAtTheLevelChosen) {
  struct Case {
    int db;
    bool behindAPlug;
  } cases[] = {{0, false}, {-6, false}, {0, true}};
  for (const Case& c : cases) {
    const int db = c.db;
    Scratch scratch;
    SendSettings settings;
    settings.device = c.behindAPlug ? "plug:'" + scratch.device() + "'" : scratch.device();
    settings.levelDb = db;
    settings.pttDelay = settings.pttTail = milliseconds(0);
    Watcher watcher;
    watcher.scratch = &scratch;
    Sender sender;
    const SendResult r = SendAndWait(sender, settings, watcher);
    EXPECT_EQ(r.ending, SendEnding::Finished) << r.error;
    std::vector<int16_t> expected = TestSound();
    for (int16_t& s : expected) s = LevelledSample(s, LevelGain(db));
    EXPECT_EQ(scratch.played(), expected) << settings.device << " at " << db << " dB";
    EXPECT_EQ(watcher.last.rowsSent, Rows);
    EXPECT_EQ(watcher.last.secondsLeft, 0);
    EXPECT_EQ(watcher.finished, 1);
  }
}

// A file takes the whole sound at once, but the transmitter is keyed for
// the sound's length all the same: the time left and the rows sent follow
// the clock (they said "0 s left" at once, with the rig keyed a second on).
TEST(Send, ADeviceThatTakesItAllAtOnceShowsTheTimeLeftByTheClock) {
  Scratch scratch;
  SendSettings settings;
  settings.device = scratch.device();
  settings.pttDelay = settings.pttTail = milliseconds(0);
  Watcher watcher;
  using Clock = std::chrono::steady_clock;
  std::vector<std::pair<Clock::time_point, SendProgress>> told;
  watcher.onProgress = [&](int) { told.emplace_back(Clock::now(), watcher.last); };
  Sender sender;
  const SendResult r = SendAndWait(sender, settings, watcher);
  EXPECT_EQ(r.ending, SendEnding::Finished) << r.error;
  ASSERT_GT(told.size(), 10u);
  const Clock::time_point first = told.front().first;
  for (const auto& [at, p] : told) {
    const double since = std::chrono::duration<double>(at - first).count();
    // A second of sound: told a moment after it was worked out.
    EXPECT_GE(p.secondsLeft + since, 0.99) << since << " s in";
    EXPECT_LE(p.secondsLeft + since, 1.15) << since << " s in";
    EXPECT_LE(p.rowsSent, since * Rows + 1) << since << " s in";
    if (HasFailure()) break;
  }
  EXPECT_EQ(told.back().second.secondsLeft, 0);
  EXPECT_EQ(told.back().second.rowsSent, Rows);
  EXPECT_EQ(scratch.played(), TestSound());
}

TEST(Send, RefusesSettingsOutOfRange) {
  Sender sender;
  const std::vector<int16_t> sound = TestSound();
  SendSettings settings;
  settings.levelDb = MinLevelDb - 1;
  EXPECT_THROW(sender.Start(sound, SamplesPerRow, settings, nullptr), std::invalid_argument);
  settings.levelDb = 0;
  settings.pttDelay = milliseconds(MaxPttDelayMs + 1);
  EXPECT_THROW(sender.Start(sound, SamplesPerRow, settings, nullptr), std::invalid_argument);
  EXPECT_THROW(sender.Start({}, SamplesPerRow, SendSettings{}, nullptr), std::invalid_argument);
}

class SendOnRig : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(rig.running()) << "rigctld (libhamlib-utils) did not start";
    settings.device = scratch.device();
    settings.rig = test::RigOn(PttMethod::Cat, NetworkRigModel, rig.address());
    settings.pttDelay = settings.pttTail = milliseconds(10);
    watcher.rig = &rig;
    watcher.scratch = &scratch;
  }

  test::Rigctld rig;
  Scratch scratch;
  SendSettings settings;
  Watcher watcher;
};

TEST_F(SendOnRig, KeysBeforeTheFirstSampleAndUnkeysAfterTheLast) {
  Sender sender;
  const SendResult r = SendAndWait(sender, settings, watcher);
  EXPECT_EQ(r.ending, SendEnding::Finished) << r.error;
  // The first report comes after the PTT delay, before anything is played.
  EXPECT_EQ(watcher.first.rowsSent, 0);
  EXPECT_EQ(watcher.bytesAtFirstReport, 0u);
  EXPECT_TRUE(watcher.keyedAtEveryReport);
  EXPECT_EQ(scratch.played(), TestSound());
  EXPECT_EQ(rig.Ptt(), 0);
  EXPECT_EQ(rig.KeyCount(), 1);
  EXPECT_EQ(watcher.keys, (std::vector<bool>{true, false}));
  EXPECT_FALSE(r.unkeyFailure);
}

// The window runs in the user's locale; Hamlib, opening the rig, sets the
// numbers' locale to "C" and back, and must not be handed a name that its
// own change frees (the sanitizer build sees that).
TEST_F(SendOnRig, OpensTheRigInAUsersNumbersLocale) {
  if (!std::setlocale(LC_NUMERIC, "C.UTF-8")) GTEST_SKIP() << "no C.UTF-8 locale here";
  Sender sender;
  const SendResult r = SendAndWait(sender, settings, watcher);
  std::setlocale(LC_NUMERIC, "C");
  EXPECT_EQ(r.ending, SendEnding::Finished) << r.error;
  EXPECT_EQ(rig.KeyCount(), 1);
  EXPECT_EQ(rig.Ptt(), 0);
}

TEST_F(SendOnRig, EveryAbnormalEndingUnkeys) {
  struct Case {
    const char* name;
    SendEnding ending;
    const char* error;  // a part of the result's error
  } cases[] = {
      {"stop", SendEnding::Stopped, ""},
      {"sound device failing", SendEnding::Failed, "failed while playing"},
      {"progress report throwing", SendEnding::Failed, "the window went away"},
      {"watchdog", SendEnding::Failed, "the watchdog unkeyed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = c.name;
    const int keyedBefore = rig.KeyCount();
    Sender sender;
    Watcher w;
    w.rig = &rig;
    test::PacedSink card;
    SendSettings s = settings;
    s.device = card.device();
    std::promise<void> midway;
    std::promise<void> stopped;
    if (name == "stop") {
      w.onProgress = [&](int n) {
        if (n != 3) return;
        midway.set_value();
        stopped.get_future().wait_for(std::chrono::seconds(5));
      };
    } else if (name == "sound device failing") {
      s.device = "file:FILE=/dev/full,FORMAT=raw";  // fails once the first block is written
    } else if (name == "progress report throwing") {
      w.onProgress = [](int n) {
        if (n == 3) throw std::runtime_error("the window went away");
      };
    } else {
      // The playing thread hangs; the rig must come off the air regardless.
      s.watchdogMargin = milliseconds(100);
      w.onProgress = [&](int n) {
        if (n != 2) return;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (rig.Ptt() != 0 && std::chrono::steady_clock::now() < until)
          std::this_thread::sleep_for(milliseconds(20));
      };
    }
    const std::vector<int16_t> sound = TestSound();
    sender.Start(sound, SamplesPerRow, s, &w);
    if (name == "stop") {
      ASSERT_EQ(midway.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
      sender.Stop();
      stopped.set_value();
    }
    ASSERT_TRUE(sender.WaitFor(milliseconds(20000)));
    const SendResult r = sender.Wait();
    EXPECT_EQ(r.ending, c.ending) << r.error;
    EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
    EXPECT_TRUE(w.keyedAtEveryReport);
    EXPECT_EQ(rig.Ptt(), 0);
    EXPECT_EQ(rig.KeyCount(), keyedBefore + 1);
    ASSERT_FALSE(w.keys.empty());
    EXPECT_TRUE(w.keys.front());
    EXPECT_FALSE(w.keys.back());
    EXPECT_FALSE(r.unkeyFailure);
    if (name == "stop" || name == "progress report throwing") {
      EXPECT_LT(card.heard().samples.size(), TestSound().size());
    }
  }
}

TEST_F(SendOnRig, NeverKeysWithoutASoundDeviceOrARig) {
  {
    settings.device = "nosuchdevice";
    Sender sender;
    const SendResult r = SendAndWait(sender, settings, watcher);
    EXPECT_EQ(r.ending, SendEnding::Failed);
    EXPECT_NE(r.error.find("cannot open the sound device 'nosuchdevice'"), std::string::npos)
        << r.error;
  }
  {
    const test::RefusingPort closed;
    ASSERT_FALSE(closed.address().empty());
    settings.device = scratch.device();
    settings.rig.port = closed.address();
    Sender sender;
    const SendResult r = SendAndWait(sender, settings, watcher);
    EXPECT_EQ(r.ending, SendEnding::Failed);
    EXPECT_NE(r.error.find("cannot open rig model 2 (" + settings.rig.port + ")"),
              std::string::npos)
        << r.error;
    EXPECT_TRUE(scratch.played().empty());
  }
  EXPECT_EQ(rig.KeyCount(), 0);
  EXPECT_TRUE(watcher.keys.empty());
  EXPECT_EQ(watcher.reports, 0);
}

// Another program's transmission is not ours to cut, nor to take over.
TEST_F(SendOnRig, RefusesARigThatIsTransmittingAlready) {
  ASSERT_TRUE(rig.SetPtt(true));
  Sender sender;
  const SendResult r = SendAndWait(sender, settings, watcher);
  EXPECT_EQ(r.ending, SendEnding::Failed);
  EXPECT_NE(r.error.find("the rig is transmitting already"), std::string::npos) << r.error;
  EXPECT_NE(r.error.find("rigctl -m 2 -r " + rig.address() + " T 0"), std::string::npos) << r.error;
  EXPECT_EQ(rig.Ptt(), 1) << "the other transmission was cut";
  EXPECT_EQ(rig.KeyCount(), 1) << "keyed over it";
  EXPECT_TRUE(scratch.played().empty());
  EXPECT_TRUE(watcher.keys.empty());
}

// Hamlib's test rig keys nothing: a sending through it must not say it is
// on the air.
TEST_F(SendOnRig, RefusesTheTestRigForCat) {
  settings.rig = test::RigOn(PttMethod::Cat, DummyRigModel, "/dev/ttyUSB0");
  Sender sender;
  const SendResult r = SendAndWait(sender, settings, watcher);
  EXPECT_EQ(r.ending, SendEnding::Failed);
  EXPECT_NE(r.error.find("model 1 is a test rig: nothing is keyed"), std::string::npos) << r.error;
  EXPECT_TRUE(watcher.keys.empty());
}

// The cause in one line of our own words; Hamlib's trace kept apart.
TEST(Rig, ReadsFrequenciesAsOperatorsWriteThem) {
  const std::pair<const char*, std::optional<int64_t>> cases[] = {
      {"14230000", 14230000},
      {"14.230M", 14230000},
      {"14.23 MHz", 14230000},
      {"7074k", 7074000},
      {"7074 kHz", 7074000},
      {"475.5k", 475500},
      {"10.1G", 10100000000},
      {"1", 1},
      {"0", std::nullopt},
      {"", std::nullopt},
      {"M", std::nullopt},
      {"14.2300005M", std::nullopt},
      {"1.2.3M", std::nullopt},
      {"-14M", std::nullopt},
      {"14 M Hz", std::nullopt},
      {"301G", std::nullopt},
      {"99999999999999999999999", std::nullopt}};
  for (const auto& [text, hz] : cases) EXPECT_EQ(ParseFrequency(text), hz) << text;
  EXPECT_EQ(FrequencyText(14230000), "14.230000 MHz");
  EXPECT_EQ(FrequencyText(475500), "475.500 kHz");
}

TEST(Rig, SaysWhyItCannotBeOpenedInOneLine) {
  const test::RefusingPort closed;
  ASSERT_FALSE(closed.address().empty());
  const std::string refused = closed.address();
  // Hamlib is given the CM108 PTT and its device: it fails on opening that.
  auto cm108 = [](const std::string& hid) {
    RigSettings s = test::RigOn(PttMethod::Cm108, DummyRigModel, "");
    s.pttPort = hid;
    return s;
  };
  struct Case {
    RigSettings rig;
    std::string message;
  } cases[] = {
      {test::RigOn(PttMethod::Cat, NetworkRigModel, refused),
       "cannot open rig model 2 (" + refused + "): connection refused (is rigctld running on " +
           refused + "?)"},
      {test::RigOn(PttMethod::Cat, 3073, "/nonexistent/ttyUSB9"),
       "cannot open rig model 3073 (/nonexistent/ttyUSB9): no such port '/nonexistent/ttyUSB9'"},
      {test::RigOn(PttMethod::Rts, DummyRigModel, "/nonexistent/ttyUSB9"),
       "cannot open the serial port '/nonexistent/ttyUSB9': No such file or directory"},
      {test::RigOn(PttMethod::Dtr, DummyRigModel, "/dev/null"),
       "cannot key by the DTR line of '/dev/null': it is not a serial port"},
      {cm108("/nonexistent/hidraw9"),
       "cannot open rig model 1: its CM108 PTT: no such port '/nonexistent/hidraw9'"},
      {cm108("/dev/null"),
       "cannot open rig model 1: its CM108 PTT: '/dev/null' is no hidraw device that Hamlib "
       "can key"},
  };
  for (const Case& c : cases) {
    try {
      Rig rig(c.rig);
      ADD_FAILURE() << "opened " << c.rig.port;
    } catch (const RigError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

// RTS or DTR without a rig: the line itself is set, and a port that has no
// such line (a pseudo-terminal) fails before anything is keyed.
TEST(Rig, KeysASerialLineItselfOrFailsLoudly) {
  int master = -1, slave = -1;
  char name[128] = {};
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  for (PttMethod line : {PttMethod::Rts, PttMethod::Dtr}) {
    try {
      Rig rig(test::RigOn(line, DummyRigModel, name));
      // A kernel whose pseudo-terminals carry the lines: they must follow.
      rig.SetPtt(true);
      int bits = 0;
      ASSERT_EQ(ioctl(slave, TIOCMGET, &bits), 0);
      EXPECT_TRUE(bits & (line == PttMethod::Rts ? TIOCM_RTS : TIOCM_DTR));
      rig.SetPtt(false);
    } catch (const RigError& e) {
      EXPECT_EQ(std::string(e.what()), std::string("cannot set the ") +
                                           (line == PttMethod::Rts ? "RTS" : "DTR") + " line of '" +
                                           name + "': Inappropriate ioctl for device");
    }
  }
  close(master);
  close(slave);
}

double Ms(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// Sends `seconds` of sound against a card that plays in real time: keyed
// the PTT delay before the first sample is heard, unkeyed the tail after the
// last, nothing lost, no gap.
void SendInRealTimeAndListen(int seconds) {
  test::Rigctld rig;
  ASSERT_TRUE(rig.running()) << "rigctld (libhamlib-utils) did not start";
  test::PacedSink card;
  test::PttTimeline ptt(rig.port());
  SendSettings settings;
  settings.device = card.device();
  settings.rig = test::RigOn(PttMethod::Cat, NetworkRigModel, rig.address());
  const std::vector<int16_t> second = TestSound();
  std::vector<int16_t> sound;
  for (int i = 0; i < seconds; ++i) sound.insert(sound.end(), second.begin(), second.end());
  Sender sender;
  sender.Start(sound, SamplesPerRow, settings, nullptr);
  ASSERT_TRUE(sender.WaitFor(milliseconds(seconds * 1000 + 20000)));
  const SendResult r = sender.Wait();
  std::this_thread::sleep_for(milliseconds(50));
  EXPECT_EQ(r.ending, SendEnding::Finished) << r.error;
  EXPECT_EQ(r.gaps, 0);
  const test::PacedSink::Heard heard = card.heard();
  EXPECT_EQ(heard.samples.size(), sound.size());
  EXPECT_TRUE(heard.samples == sound) << "the card did not hear the sound sample for sample";
  EXPECT_EQ(heard.gaps, 0) << heard.gapSeconds << " s of silence";
  const auto changes = ptt.changes();
  ASSERT_EQ(changes.size(), 2u);
  const double lead = Ms(heard.first - changes[0].at);
  const double tail = Ms(changes[1].at - heard.last);
  std::cout << seconds << " s: keyed " << lead << " ms before the first sample, unkeyed " << tail
            << " ms after the last\n";
  // The poll sees a change up to a few ms late: bounds for a loaded machine.
  EXPECT_GE(lead, DefaultPttDelayMs - 15);
  EXPECT_LE(lead, DefaultPttDelayMs + 1000);
  EXPECT_GE(tail, DefaultPttTailMs - 15) << "the end of the sound was cut off";
  EXPECT_LE(tail, DefaultPttTailMs + 1000);
}

TEST(SendInRealTime, KeysAroundTheSoundAndCutsNothingOff) {
  SendInRealTimeAndListen(1);
}

// A card that takes its samples only as it plays them (ALSA's file plug-in
// blocks in its writes into the pipe) is not one that stopped: a minute on
// the air, whole.
TEST(SendInRealTime, SendsAMinuteWithoutAStallOrAGap) {
  SendInRealTimeAndListen(60);
}

// The rig set up before keying, and read back: the frequency and the mode
// asked for, or no keying at all; DATA keying reaches the rig as such.
TEST_F(SendOnRig, SetsFrequencyAndModeBeforeKeying) {
  Sender sender;
  struct Case {
    int64_t hz;
    const char* mode;
    PttMethod ptt;
    const char* logged;  // how rigctld took the key
  };
  for (const Case& c : {Case{14230000, "USB", PttMethod::Cat, "rigctl_set_ptt: ptt=1"},
                        Case{7074000, "LSB", PttMethod::Data, "rigctl_set_ptt: ptt=3"},
                        Case{3730000, "LSB", PttMethod::None, nullptr}}) {
    settings.rig.ptt = c.ptt;
    settings.rig.frequencyHz = c.hz;
    settings.rig.mode = c.mode;
    const int keys = rig.KeyCount();
    const SendResult r = SendAndWait(sender, settings, watcher);
    EXPECT_EQ(r.ending, SendEnding::Finished) << c.mode << ": " << r.error;
    EXPECT_EQ(rig.Frequency(), c.hz);
    EXPECT_EQ(rig.Mode(), c.mode);
    EXPECT_EQ(rig.Ptt(), 0);
    if (c.logged) {
      EXPECT_NE(rig.Log().find(c.logged), std::string::npos) << c.logged;
    } else {
      EXPECT_EQ(rig.KeyCount(), keys) << "VOX: the rig is set up, not keyed";
    }
  }
}

TEST_F(SendOnRig, ARigThatCannotBeSetUpIsNeverKeyed) {
  Sender sender;
  settings.rig.conf = {{"nosuchtoken", "1"}};
  SendResult r = SendAndWait(sender, settings, watcher);
  EXPECT_EQ(r.ending, SendEnding::Failed);
  EXPECT_NE(r.error.find("cannot set nosuchtoken"), std::string::npos) << r.error;
  settings.rig.conf.clear();
  settings.rig.mode = "NOSUCH";
  r = SendAndWait(sender, settings, watcher);
  EXPECT_EQ(r.ending, SendEnding::Failed);
  EXPECT_NE(r.error.find("Hamlib knows no mode 'NOSUCH'"), std::string::npos) << r.error;
  EXPECT_EQ(rig.KeyCount(), 0);
}

// The identification is played whole after the picture, at the level
// chosen, before the transmitter is unkeyed: read back from what a card
// playing in real time heard.
TEST_F(SendOnRig, TheCallSignIsPlayedAfterThePicture) {
  test::PacedSink card;
  settings.device = card.device();
  settings.levelDb = -6;
  const std::vector<int16_t> picture = TestSound();
  const CwId id{.call = "N0CALL", .first = false, .wpm = 40, .toneHz = 1200};
  const std::vector<int16_t> sound = WithCwId(picture, id, 1500, 11025);
  Sender sender;
  sender.Start(sound, SamplesPerRow, settings, &watcher);
  ASSERT_TRUE(sender.WaitFor(milliseconds(20000)));
  const SendResult r = sender.Wait();
  EXPECT_EQ(r.ending, SendEnding::Finished) << r.error;
  EXPECT_TRUE(watcher.keyedAtEveryReport);
  const test::PacedSink::Heard heard = card.heard();
  EXPECT_EQ(heard.gaps, 0) << heard.gapSeconds << " s of silence";
  ASSERT_EQ(heard.samples.size(), sound.size());
  const std::span<const int16_t> after =
      std::span<const int16_t>(heard.samples).subspan(picture.size());
  EXPECT_EQ(test::ReadMorse(after, 1200, 40, 11025).text, "DE N0CALL");
  EXPECT_EQ(rig.Ptt(), 0);
}

// The tests' own ALSA card (a plug-in of theirs), named in this home's ALSA
// configuration before ALSA reads it: "tessaro_held" plays in real time and
// holds up its writer for 550 ms once 600 ms of sound are written, as a
// starved thread would be held, so that it runs dry.
class TestCardConfig : public testing::Environment {
 public:
  void SetUp() override {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    ASSERT_NE(config, nullptr);
    const fs::path dir = fs::path(config) / "alsa";
    fs::create_directories(dir);
    std::ofstream(dir / "asoundrc") << "pcm_type.tessaro_test_card { lib \"" TESSARO_TEST_CARD
                                       "\" }\n"
                                       "pcm.tessaro_held { type tessaro_test_card "
                                       "hold_after_ms 600 hold_ms 550 }\n";
  }
};
[[maybe_unused]] testing::Environment* const testCard =
    testing::AddGlobalTestEnvironment(new TestCardConfig);

// The card ran dry while the sound went on: the gap is counted, measured
// and told after the sending, which plays to its end.
TEST(SendInRealTime, CountsAndTellsAGapWhereTheCardRanDry) {
  SendSettings settings;
  settings.device = "tessaro_held";
  settings.pttDelay = settings.pttTail = milliseconds(0);
  const std::vector<int16_t> second = TestSound();
  std::vector<int16_t> sound = second;
  sound.insert(sound.end(), second.begin(), second.end());
  Sender sender;
  sender.Start(sound, SamplesPerRow, settings, nullptr);
  ASSERT_TRUE(sender.WaitFor(milliseconds(20000)));
  const SendResult r = sender.Wait();
  EXPECT_EQ(r.ending, SendEnding::Finished) << r.error;
  // (A loaded machine may starve the writer once more.)
  EXPECT_GE(r.gaps, 1);
  // Held 550 ms with at most the buffer's 500 ms queued.
  EXPECT_GE(r.gapSeconds, 0.04);
  EXPECT_LE(r.gapSeconds, 1.0 * r.gaps);
  const long ms = std::lround(r.gapSeconds * 1000);
  std::cout << r.gaps << " gaps, " << ms << " ms\n";
  EXPECT_EQ(GapsText(r), std::to_string(r.gaps) + (r.gaps == 1 ? " gap, " : " gaps, ") +
                             std::to_string(ms) + " ms: the picture has dark lines");
}

// Each way a keyed sending can go wrong against a card that plays in real
// time: it ends unkeyed within a second of the event, or it says at once
// that the transmitter may still be keyed, and never that it was unkeyed
// when it was not.
TEST(SendInRealTime, EveryFailureUnkeysOrSaysSoAtOnce) {
  enum class Event { Stop, CardFrozen, StopWhileFrozen, RigKilled, RigFrozen };
  struct Case {
    const char* name;
    Event event;
    SendEnding ending;
    const char* error;
    bool mayStillBeKeyed;
    double limitMs;  // from the event to unkeyed, or to the warning
  } cases[] = {
      {"stop", Event::Stop, SendEnding::Stopped, "", false, 1000},
      {"sound device frozen", Event::CardFrozen, SendEnding::Failed, "took no samples for", false,
       2500},
      {"stop while the sound device is frozen", Event::StopWhileFrozen, SendEnding::Stopped, "",
       false, 1000},
      {"rigctld killed", Event::RigKilled, SendEnding::Failed, "lost the rig", true, 1000},
      {"rigctld frozen", Event::RigFrozen, SendEnding::Failed, "lost the rig", true, 2000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::Rigctld rig;
    ASSERT_TRUE(rig.running()) << "rigctld (libhamlib-utils) did not start";
    test::PacedSink card;
    test::PttTimeline ptt(rig.port());
    SendSettings settings;
    settings.device = card.device();
    settings.rig = test::RigOn(PttMethod::Cat, NetworkRigModel, rig.address());
    settings.watchdogMargin = milliseconds(3000);
    Watcher w;
    std::promise<void> midway;
    bool told = false;
    w.onProgress = [&](int) {
      if (!told && !card.heard().samples.empty() &&
          std::chrono::steady_clock::now() - card.heard().first > milliseconds(300)) {
        told = true;
        midway.set_value();
      }
    };
    // Five seconds: the sound still plays when the failure is noticed, and
    // the card (a pipe behind ALSA's file plug-in, which holds half a
    // second more) has not heard it all when the sending is stopped.
    const std::vector<int16_t> second = TestSound();
    std::vector<int16_t> sound;
    for (int i = 0; i < 5; ++i) sound.insert(sound.end(), second.begin(), second.end());
    Sender sender;
    sender.Start(sound, SamplesPerRow, settings, &w);
    ASSERT_EQ(midway.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const auto event = std::chrono::steady_clock::now();
    switch (c.event) {
      case Event::Stop:
        sender.Stop();
        break;
      case Event::CardFrozen:
        card.Freeze();
        break;
      case Event::StopWhileFrozen:
        card.Freeze();
        sender.Stop();
        break;
      case Event::RigKilled:
        rig.Kill();
        break;
      case Event::RigFrozen:
        rig.Freeze(true);
        break;
    }
    ASSERT_TRUE(sender.WaitFor(milliseconds(20000)));
    const double ended = Ms(std::chrono::steady_clock::now() - event);
    const SendResult r = sender.Wait();
    std::cout << c.name << ": ended " << ended << " ms after\n";
    // The sending itself is over soon after, whatever the device does;
    // only a frozen rig holds it (three unkey tries of a second each).
    if (c.event != Event::RigFrozen) {
      EXPECT_LT(ended, c.limitMs + 1000);
    }
    EXPECT_EQ(r.ending, c.ending) << r.error;
    EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
    EXPECT_EQ(r.unkeyFailure.has_value(), c.mayStillBeKeyed);
    if (c.mayStillBeKeyed) {
      // Said while it happens, not when the sound would have ended.
      ASSERT_FALSE(w.warned.empty());
      EXPECT_NE(w.warnings[0].find("THE TRANSMITTER MAY STILL BE KEYED"), std::string::npos);
      const double said = Ms(w.warned[0] - event);
      std::cout << c.name << ": told " << said << " ms after\n";
      EXPECT_LT(said, c.limitMs);
      EXPECT_NE(w.keys.back(), false) << "said to be off the air";
      // (A frozen rigctld takes the unkey sent to it once it runs again.)
      if (c.event == Event::RigFrozen) rig.Freeze(false);
    } else {
      const auto changes = ptt.changes();
      ASSERT_EQ(changes.size(), 2u);
      const double unkeyed = Ms(changes[1].at - event);
      std::cout << c.name << ": unkeyed " << unkeyed << " ms after\n";
      EXPECT_LT(unkeyed, c.limitMs);
      EXPECT_EQ(w.keys, (std::vector<bool>{true, false}));
    }
    EXPECT_LT(card.heard().samples.size(), sound.size());
  }
}

}  // namespace
}  // namespace tessaro::send
