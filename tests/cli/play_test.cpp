// SPDX-License-Identifier: GPL-3.0-or-later
// Sending from the converter, through a real rig daemon (Hamlib's dummy rig
// behind rigctld) and ALSA's file device, which writes what is played.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "send/level.h"
#include "tests/cli/test_pictures.h"
#include "tests/send/pacedsink.h"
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

// A rig that cannot be reached: the cause in one line, and Hamlib's own
// trace of it after that line only with --verbose.
TEST(Play, SaysWhyTheRigFailsInOneLineAndItsTraceWithVerbose) {
  const tessaro::test::RefusingPort closed;
  ASSERT_FALSE(closed.address().empty());
  const TempDir dir("verbose");
  const std::string line = "tessaro-cli: text \"CQ\": sending failed: cannot open rig model 2 (" +
                           closed.address() + "): connection refused (is rigctld running on " +
                           closed.address() + "?)\n";
  for (const bool verbose : {false, true}) {
    SCOPED_TRACE(verbose ? "--verbose" : "without --verbose");
    std::vector<std::string> args = {"--text", "CQ",        "--duration", "1",
                                     "--play", "--no-save", "--device",   FileDevice(dir / "p.raw"),
                                     "--rig",  "2",         "--rig-port", closed.address()};
    if (verbose) args.push_back("--verbose");
    const auto r = Cli(args);
    EXPECT_EQ(r.status, 1);
    const size_t at = r.err.find(line);
    ASSERT_NE(at, std::string::npos) << r.err;
    const std::string trace = r.err.substr(at + line.size());
    if (verbose) {
      EXPECT_GT(std::count(trace.begin(), trace.end(), '\n'), 2) << trace;
    } else {
      EXPECT_EQ(trace, "");
    }
  }
  EXPECT_EQ(Cli({"--text", "CQ", "--verbose", "-o", (dir / "cq.wav").string()}).status, 2)
      << "--verbose without --play";
}

// The converter as its own process, sending `seconds` of sound to `device`
// through the rig at `port`, by default with the longest PTT delay: keyed
// for two seconds before the first sample. `sig` gets its default action
// back; `runtime`, when given, becomes its XDG_RUNTIME_DIR.
pid_t StartConverter(const std::string& device, const std::string& port, const fs::path& log,
                     int sig, const std::string& runtime = {}, int seconds = 1,
                     int pttDelayMs = 2000) {
  const std::string program = std::string(TESSARO_BIN_DIR) + "/tessaro-cli";
  const std::string duration = std::to_string(seconds);
  const std::string delay = std::to_string(pttDelayMs);
  const char* argv[] = {program.c_str(),  "--text",      "CQ",          "--duration",
                        duration.c_str(), "--play",      "--no-save",   "--device",
                        device.c_str(),   "--rig",       "2",           "--rig-port",
                        port.c_str(),     "--ptt-delay", delay.c_str(), nullptr};
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (runtime.empty() || !std::string(*e).starts_with("XDG_RUNTIME_DIR=")) env.push_back(*e);
  if (!runtime.empty()) env.push_back("XDG_RUNTIME_DIR=" + runtime);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, sig);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // A group of its own: never an orphaned one, in which a stop is ignored.
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), &files, &attr, const_cast<char**>(argv), envp.data()) != 0)
    pid = 0;
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attr);
  return pid;
}

bool KeyedWithin(tessaro::test::Rigctld& rig, std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (rig.Ptt() != 1 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return rig.Ptt() == 1;
}

// The process's wait status, killed after ten seconds if it has not ended.
int EndOf(pid_t pid) {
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
  return status;
}

// Every signal a terminal or a desktop sends ends the sending unkeyed and
// says so: the ending ones then end the converter of that signal, the
// stopping ones stop it (never keyed while stopped), and when it goes on the
// sending has failed.
TEST(Play, EverySignalStopsSendingUnkeyedFirst) {
  tessaro::test::Rigctld rig;
  ASSERT_TRUE(rig.running()) << "rigctld (libhamlib-utils) did not start";
  const TempDir dir("play-signal");
  // SIGQUIT's own ending leaves no core file behind.
  const rlimit noCore{0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU}) {
    SCOPED_TRACE(strsignal(sig));
    const fs::path raw = dir / "played.raw";
    const fs::path log = dir / "stderr.txt";
    tessaro::test::PttTimeline ptt(rig.port());
    const pid_t pid = StartConverter(FileDevice(raw), rig.address(), log, sig);
    ASSERT_NE(pid, 0);
    EXPECT_TRUE(KeyedWithin(rig, std::chrono::seconds(10))) << "the converter never keyed";
    const auto sent = std::chrono::steady_clock::now();
    kill(pid, sig);
    const bool suspends = sig == SIGTSTP || sig == SIGTTIN || sig == SIGTTOU;
    int status = 0;
    if (suspends) {
      // Stopped (or, in an orphaned process group, not stopped at all).
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (waitpid(pid, &status, WNOHANG | WUNTRACED) == 0 &&
             std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      EXPECT_EQ(rig.Ptt(), 0) << "keyed while stopped";
      if (WIFSTOPPED(status)) kill(pid, SIGCONT);
      if (!WIFEXITED(status)) status = EndOf(pid);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
    } else {
      status = EndOf(pid);
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "status " << status;
    }
    EXPECT_EQ(rig.Ptt(), 0);
    const auto changes = ptt.changes();
    ASSERT_EQ(changes.size(), 2u);
    const double unkeyed = std::chrono::duration<double, std::milli>(changes[1].at - sent).count();
    std::cout << strsignal(sig) << ": unkeyed " << unkeyed << " ms after\n";
    EXPECT_LT(unkeyed, 1000);
    const std::vector<uint8_t> err = ReadAll(log);
    const std::string text(err.begin(), err.end());
    EXPECT_NE(text.find(std::string("sending stopped (SIG") + sigabbrev_np(sig) +
                        "); the transmitter is unkeyed"),
              std::string::npos)
        << text;
    EXPECT_TRUE(ReadAll(raw).empty());
  }
}

std::string TextOf(const fs::path& file) {
  const std::vector<uint8_t> bytes = ReadAll(file);
  return std::string(bytes.begin(), bytes.end());
}

// Ctrl-Z mid-sound on a card that plays in real time (ALSA's file plug-in
// writing into a pipe that is read as a card plays): unkeyed and stopped,
// and once continued the sending has failed, as it says, and nothing more.
// The plug-in, dropped, wrote out the half second it held in one write into
// the full pipe; the stop cut that write short and the plug-in aborted the
// process when it went on, in about one run of two: four runs.
TEST(Play, CtrlZMidSoundIntoAPipeEndsCleanly) {
  tessaro::test::Rigctld rig;
  ASSERT_TRUE(rig.running()) << "rigctld (libhamlib-utils) did not start";
  const TempDir dir("play-tstp");
  const fs::path log = dir / "stderr.txt";
  for (int run = 1; run <= 4; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    tessaro::test::PacedSink card;
    const pid_t pid = StartConverter(card.device(), rig.address(), log, SIGTSTP, {}, 5, 0);
    ASSERT_NE(pid, 0);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (card.heard().samples.size() < tessaro::test::PacedSink::Rate &&
           std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(rig.Ptt(), 1) << "not keyed a second into the sound";
    kill(pid, SIGTSTP);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (waitpid(pid, &status, WNOHANG | WUNTRACED) == 0 &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(WIFSTOPPED(status)) << "status " << status;
    EXPECT_EQ(rig.Ptt(), 0) << "keyed while stopped";
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    if (WIFSTOPPED(status)) kill(pid, SIGCONT);
    if (!WIFEXITED(status) && !WIFSIGNALED(status)) status = EndOf(pid);
    const std::string text = TextOf(log);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status << "\n"
                                                               << text;
    EXPECT_NE(text.find("sending stopped by SIGTSTP"), std::string::npos) << text;
    EXPECT_EQ(rig.Ptt(), 0);
  }
  EXPECT_EQ(rig.KeyCount(), 4);
}

// A file device on a disk that fills mid-sound (a file size limit here):
// the sending fails, unkeyed, and says why. The file plug-in held the last
// half second until the sound had gone out, while keyed; its write then
// came up short, and it aborted the converter with the transmitter keyed.
TEST(Play, AFileDeviceOnADiskThatFillsFailsUnkeyed) {
  tessaro::test::Rigctld rig;
  ASSERT_TRUE(rig.running()) << "rigctld (libhamlib-utils) did not start";
  const TempDir dir("play-full");
  const fs::path raw = dir / "played.raw";
  // A second of sound is 22050 bytes; the child has 20 KiB, and is told by
  // a failed write, not killed by SIGXFSZ.
  rlimit kept{};
  getrlimit(RLIMIT_FSIZE, &kept);
  rlimit small = kept;
  small.rlim_cur = 20480;
  struct sigaction ignore {
  }, old{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &old);
  setrlimit(RLIMIT_FSIZE, &small);
  const pid_t pid = StartConverter(FileDevice(raw), rig.address(), dir / "stderr.txt", 0, {}, 1, 0);
  setrlimit(RLIMIT_FSIZE, &kept);
  sigaction(SIGXFSZ, &old, nullptr);
  ASSERT_NE(pid, 0);
  const int status = EndOf(pid);
  const std::string text = TextOf(dir / "stderr.txt");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status << "\n" << text;
  EXPECT_NE(text.find("sending failed: the sound device '" + FileDevice(raw) +
                      "' failed while playing: "),
            std::string::npos)
      << text;
  EXPECT_EQ(rig.KeyCount(), 1);
  EXPECT_EQ(rig.Ptt(), 0);
  EXPECT_EQ(fs::file_size(raw), 20480u);
}

// Where a sound server is installed, through one of our own (a null sink
// that plays in real time): the sound plays through without a gap (its
// plug-in, handed more than the buffer holds, takes it and then runs dry),
// and none is told that did not happen.
TEST(Play, PlaysThroughASoundServerWithoutGaps) {
  if (std::system("command -v pulseaudio >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "no PulseAudio installed";
  const TempDir dir("play-gap");
  const fs::path runtime = dir / "runtime";
  const fs::path home = dir / "home";
  fs::create_directories(runtime);
  fs::create_directories(home);
  fs::permissions(runtime, fs::perms::owner_all);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string v = *e;
    if (!v.starts_with("XDG_RUNTIME_DIR=") && !v.starts_with("HOME=") && !v.starts_with("PULSE_"))
      env.push_back(v);
  }
  env.push_back("XDG_RUNTIME_DIR=" + runtime.string());
  env.push_back("HOME=" + home.string());
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  auto spawn = [&](std::vector<std::string> args, const fs::path& log) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &files, nullptr, argv.data(), envp.data()) != 0) pid = 0;
    posix_spawn_file_actions_destroy(&files);
    return pid;
  };
  const pid_t server = spawn({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "-L",
                              "module-null-sink", "-L", "module-native-protocol-unix"},
                             dir / "server.txt");
  ASSERT_NE(server, 0);
  const auto stopServer = [&] {
    kill(server, SIGTERM);
    EndOf(server);
  };
  for (int i = 0; i < 500 && !fs::exists(runtime / "pulse" / "native"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (!fs::exists(runtime / "pulse" / "native")) {
    stopServer();
    FAIL() << "PulseAudio did not start: "
           << std::string(ReadAll(dir / "server.txt").begin(), ReadAll(dir / "server.txt").end());
  }
  const pid_t converter =
      spawn({std::string(TESSARO_BIN_DIR) + "/tessaro-cli", "--text", "CQ", "--duration", "3",
             "--play", "--no-save", "--device", "pulse", "--ptt-delay", "0"},
            dir / "stderr.txt");
  ASSERT_NE(converter, 0);
  const int status = EndOf(converter);
  stopServer();
  const std::vector<uint8_t> err = ReadAll(dir / "stderr.txt");
  const std::string text(err.begin(), err.end());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
  EXPECT_EQ(text.find("gap"), std::string::npos) << text;
}

// SIGKILL cannot be caught: the rig stays keyed, and the next sending says
// so and unkeys it.
TEST(Play, AKilledSendingIsToldAtTheNextStart) {
  tessaro::test::Rigctld rig;
  ASSERT_TRUE(rig.running()) << "rigctld (libhamlib-utils) did not start";
  const TempDir dir("play-killed");
  const fs::path runtime = dir / "runtime";
  fs::create_directories(runtime);
  const pid_t pid = StartConverter(FileDevice(dir / "played.raw"), rig.address(),
                                   dir / "stderr.txt", SIGKILL, runtime);
  ASSERT_NE(pid, 0);
  ASSERT_TRUE(KeyedWithin(rig, std::chrono::seconds(10))) << "the converter never keyed";
  kill(pid, SIGKILL);
  EndOf(pid);
  EXPECT_EQ(rig.Ptt(), 1);

  const char* old = std::getenv("XDG_RUNTIME_DIR");
  const std::string saved = old ? old : "";
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  const auto r = Cli({"--text", "CQ", "--duration", "1", "--play", "--no-save", "--device",
                      FileDevice(dir / "again.raw"), "--rig", "2", "--rig-port", rig.address(),
                      "--ptt-delay", "0"});
  if (old)
    setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
  else
    unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("tessaro-cli: warning: an earlier sending (process " + std::to_string(pid) +
                       ", rig model 2 on " + rig.address() +
                       ", PTT by CAT) ended while the transmitter was keyed: make sure it is "
                       "off the air\n"),
            std::string::npos)
      << r.err;
  // Still keyed: not ours to take over; the operator is told how to unkey.
  EXPECT_NE(r.err.find("the rig is transmitting already"), std::string::npos) << r.err;
  EXPECT_EQ(rig.Ptt(), 1);
  // The note is gone; whatever else a sound server keeps in the folder.
  for (const auto& e : fs::directory_iterator(runtime))
    EXPECT_FALSE(e.path().filename().string().starts_with("tessaro-keyed-")) << e.path();
}

}  // namespace
}  // namespace tessaro::cli
