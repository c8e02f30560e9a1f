// Sending from the converter, through a real rig daemon (Hamlib's dummy rig
// behind rigctld) and ALSA's file device, which writes what is played.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "send/level.h"
#include "tests/cli/test_pictures.h"
#include "tests/send/rigctld.h"

namespace tessaro::cli {
namespace {

namespace fs = std::filesystem;
using test::Cli;
using test::ReadAll;
using test::TempDir;

std::string FileDevice(const fs::path& raw) {
  return "file:FILE=" + raw.string() + ",FORMAT=raw";
}

std::vector<int16_t> Samples(const std::vector<uint8_t>& bytes, size_t from) {
  std::vector<int16_t> s;
  for (size_t i = from; i + 1 < bytes.size(); i += 2)
    s.push_back(static_cast<int16_t>(bytes[i] | bytes[i + 1] << 8));
  return s;
}

TEST(Play, PlaysTheWavFilesSamplesAtTheLevelChosen) {
  tessaro::test::Rigctld rig;
  ASSERT_TRUE(rig.running()) << "rigctld (libhamlib-utils) did not start";
  const TempDir dir("play");
  const std::vector<std::string> common = {
      "--text", "CQ", "--duration", "1",           "--seed",      "7", "--play",
      "--rig",  "2",  "--rig-port", rig.address(), "--ptt-delay", "0"};
  std::vector<int16_t> wave;
  struct Case {
    int db;
    bool save;
  } cases[] = {{0, true}, {-6, true}, {0, false}};
  int keyings = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.db) + " dB" + (c.save ? "" : ", --no-save"));
    const fs::path raw = dir / ("played" + std::to_string(keyings) + ".raw");
    const fs::path wav = dir / ("cq" + std::to_string(keyings) + ".wav");
    std::vector<std::string> args = common;
    args.insert(args.end(), {"--device", FileDevice(raw), "--level", std::to_string(c.db)});
    if (c.save)
      args.insert(args.end(), {"-o", wav.string()});
    else
      args.push_back("--no-save");
    const auto r = Cli(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(rig.KeyCount(), ++keyings);
    EXPECT_EQ(rig.Ptt(), 0);
    EXPECT_EQ(fs::exists(wav), c.save);
    if (c.save) {
      const std::vector<int16_t> made = Samples(ReadAll(wav), 44);
      if (wave.empty()) wave = made;
      EXPECT_EQ(made, wave) << "the level changed the WAV file";
    }
    ASSERT_EQ(wave.size(), 11025u);
    std::vector<int16_t> expected = wave;
    for (int16_t& s : expected) s = send::LevelledSample(s, send::LevelGain(c.db));
    EXPECT_EQ(Samples(ReadAll(raw), 0), expected);
  }
}

TEST(Play, ASoundDeviceFailingMidwayUnkeysAndFailsThePicture) {
  tessaro::test::Rigctld rig;
  ASSERT_TRUE(rig.running()) << "rigctld (libhamlib-utils) did not start";
  // /dev/full takes the first block of samples, then refuses the next.
  const auto r = Cli({"--text", "CQ", "--duration", "1", "--play", "--no-save", "--device",
                      "file:FILE=/dev/full,FORMAT=raw", "--rig", "2", "--rig-port", rig.address(),
                      "--ptt-delay", "0"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("sending failed: the sound device 'file:FILE=/dev/full,FORMAT=raw' failed "
                       "while playing"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(rig.KeyCount(), 1);
  EXPECT_EQ(rig.Ptt(), 0);
}

// The converter as its own process, stopped by a signal while keyed.
TEST(Play, ASignalStopsSendingUnkeyedAndEndsTheConverter) {
  tessaro::test::Rigctld rig;
  ASSERT_TRUE(rig.running()) << "rigctld (libhamlib-utils) did not start";
  const TempDir dir("play-signal");
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    const fs::path raw = dir / "played.raw";
    const fs::path log = dir / "stderr.txt";
    const std::string program = std::string(TESSARO_BIN_DIR) + "/tessaro-cli";
    const std::string device = FileDevice(raw);
    const std::string port = rig.address();
    // The longest PTT delay: keyed for two seconds before the first sample.
    const char* argv[] = {
        program.c_str(), "--text",      "CQ",           "--duration", "1", "--play",
        "--no-save",     "--device",    device.c_str(), "--rig",      "2", "--rig-port",
        port.c_str(),    "--ptt-delay", "2000",         nullptr};
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, sig);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), &files, &attr, const_cast<char**>(argv), environ),
              0);
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attr);

    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (rig.Ptt() != 1 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(rig.Ptt(), 1) << "the converter never keyed";
    kill(pid, sig);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        ADD_FAILURE() << "the converter did not end";
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "status " << status;
    EXPECT_EQ(rig.Ptt(), 0);
    const std::vector<uint8_t> err = ReadAll(log);
    EXPECT_NE(std::string(err.begin(), err.end()).find("; the transmitter is unkeyed"),
              std::string::npos)
        << std::string(err.begin(), err.end());
    EXPECT_TRUE(ReadAll(raw).empty());
  }
}

}  // namespace
}  // namespace tessaro::cli
