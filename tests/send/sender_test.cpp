// SPDX-License-Identifier: GPL-3.0-or-later
#include "send/sender.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <clocale>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <string>
#include <vector>

#include "tests/send/rigctld.h"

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
  int finished = 0;

  void Progress(const SendProgress& p) override {
    if (++reports == 1) {
      first = p;
      bytesAtFirstReport = scratch->playedBytes();
    }
    last = p;
    if (rig && rig->Ptt() != 1) keyedAtEveryReport = false;
    if (onProgress) onProgress(reports);
  }
  void KeyChanged(bool keyed) override { keys.push_back(keyed); }
  void Warning(const std::string& m) override { warnings.push_back(m); }
  void Finished(const SendResult&) override { ++finished; }
};

SendResult SendAndWait(Sender& sender, const SendSettings& settings, Watcher& watcher) {
  const std::vector<int16_t> sound = TestSound();
  sender.Start(sound, SamplesPerRow, settings, &watcher);
  EXPECT_TRUE(sender.WaitFor(milliseconds(20000))) << "the sending did not end";
  return sender.Wait();
}

TEST(Send, PlaysTheSamplesAtTheLevelChosen) {
  for (int db : {0, -6}) {
    Scratch scratch;
    SendSettings settings;
    settings.device = scratch.device();
    settings.levelDb = db;
    settings.pttDelay = settings.pttTail = milliseconds(0);
    Watcher watcher;
    watcher.scratch = &scratch;
    Sender sender;
    const SendResult r = SendAndWait(sender, settings, watcher);
    EXPECT_EQ(r.ending, SendEnding::Finished) << r.error;
    std::vector<int16_t> expected = TestSound();
    for (int16_t& s : expected) s = LevelledSample(s, LevelGain(db));
    EXPECT_EQ(scratch.played(), expected) << db << " dB";
    EXPECT_EQ(watcher.last.rowsSent, Rows);
    EXPECT_EQ(watcher.last.secondsLeft, 0);
    EXPECT_EQ(watcher.finished, 1);
  }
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
    settings.rig = {PttMethod::Cat, NetworkRigModel, rig.address()};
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
    w.scratch = &scratch;
    SendSettings s = settings;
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
    if (name != "sound device failing") {
      EXPECT_LT(scratch.played().size(), TestSound().size());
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
    // A loopback port bound by nobody who listens: the connection is refused.
    const int closed = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(bind(closed, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(getsockname(closed, reinterpret_cast<sockaddr*>(&a), &len), 0);
    settings.device = scratch.device();
    settings.rig.port = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
    Sender sender;
    const SendResult r = SendAndWait(sender, settings, watcher);
    close(closed);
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

TEST_F(SendOnRig, SaysWhenTheRigWasKeyedAlready) {
  ASSERT_TRUE(rig.SetPtt(true));
  Sender sender;
  const SendResult r = SendAndWait(sender, settings, watcher);
  EXPECT_EQ(r.ending, SendEnding::Finished) << r.error;
  ASSERT_EQ(watcher.warnings.size(), 1u);
  EXPECT_NE(watcher.warnings[0].find("transmitting before we keyed it"), std::string::npos);
  EXPECT_EQ(rig.Ptt(), 0);
}

}  // namespace
}  // namespace tessaro::send
