// SPDX-License-Identifier: GPL-3.0-or-later
// Writing the run's files: an interrupted or failed write leaves nothing
// behind, and its message names the file the user asked for.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/cli/test_pictures.h"
#include "tools/cli/output.h"
#include "tools/cli/run.h"
#include "waterfall/spectrogram.h"

namespace tessaro::cli {
namespace {

namespace fs = std::filesystem;
using test::Cli;
using test::CliRun;
using test::ReadAll;
using test::TempDir;
using test::WriteGreyPng;

struct Child {
  int status = 0;    // as waitpid gives it
  std::string text;  // what the child's body returned
};

// Runs `body` in a child process with the cleanup signal handlers in place
// and the file-size limit `limit` (none when 0).
Child InChild(rlim_t limit, const std::function<std::string()>& body) {
  int fds[2];
  if (pipe(fds) != 0) return {-1, "no pipe"};
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    alarm(60);
    RemoveTemporaryOnSignals();
    if (limit) {
      const rlimit small{limit, limit};
      setrlimit(RLIMIT_FSIZE, &small);
    }
    std::string text;
    try {
      text = body();
    } catch (const std::exception& e) {
      text = e.what();
    }
    const bool sent = write(fds[1], text.data(), text.size()) == ssize_t(text.size());
    _exit(sent ? 0 : 1);
  }
  close(fds[1]);
  Child c;
  char buffer[4096];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) c.text.append(buffer, n);
  close(fds[0]);
  waitpid(pid, &c.status, 0);
  return c;
}

std::vector<std::string> FilesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(WriteFile, AnInterruptedWriteRemovesItsTemporaryFile) {
  const TempDir dir("interrupted");
  const std::string dest = (dir / "out.wav").string();
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    const Child c = InChild(0, [&] {
      WriteFileAtomically(dest, [&](std::FILE* f) {
        const std::vector<char> half(100000, 'x');
        std::fwrite(half.data(), 1, half.size(), f);
        std::fflush(f);
        raise(sig);
      });
      return std::string("the write went on");
    });
    EXPECT_TRUE(WIFSIGNALED(c.status) && WTERMSIG(c.status) == sig) << sig << " " << c.text;
    EXPECT_EQ(FilesIn(dir.path()), std::vector<std::string>{}) << sig;
  }
}

// Over the file-size limit the write fails with EFBIG, named after the
// file asked for; the file of that name already there is kept.
TEST(WriteFile, AFileSizeLimitIsAnErrorThatNamesTheFile) {
  const TempDir dir("efbig");
  test::WriteGreyPng(dir / "p.png", 126, 233,
                     [](int x, int y) { return (x / 9 + y / 13) % 3 ? 0 : 255; });
  { std::ofstream(dir / "p.wav") << "an older sound"; }
  const Child wave = InChild(4096, [&] {
    std::ostringstream out, err;
    const int status =
        RunCli({"--duration", "1", (dir / "p.png").string()}, out, err, Environment{});
    return std::to_string(status) + " " + err.str();
  });
  ASSERT_TRUE(WIFEXITED(wave.status)) << wave.text;
  const std::string expected = "1 tessaro-cli: " + (dir / "p.png").string() + ": cannot write " +
                               (dir / "p.wav").string() + " (" + (dir / "p.wav").string() + ".";
  EXPECT_EQ(wave.text.substr(0, expected.size()), expected) << wave.text;
  EXPECT_NE(wave.text.find(".tmp): File too large"), std::string::npos) << wave.text;
  EXPECT_EQ(test::ReadAll(dir / "p.wav").size(), 14u);

  // The spectrogram gives the system's reason too.
  const std::string png = (dir / "s.png").string();
  const Child spectrogram = InChild(4096, [&] {
    waterfall::ShadeImage noise;
    noise.width = noise.height = 520;
    std::mt19937 random(1);
    for (int i = 0; i < 520 * 520; ++i) noise.shades.push_back(static_cast<uint8_t>(random()));
    WriteSpectrogramFile(png, noise);
    return std::string("written");
  });
  EXPECT_TRUE(spectrogram.text.starts_with("cannot write " + png + " (" + png + "."))
      << spectrogram.text;
  EXPECT_NE(spectrogram.text.find(".tmp): File too large"), std::string::npos) << spectrogram.text;
  EXPECT_EQ(FilesIn(dir.path()), (std::vector<std::string>{"p.png", "p.wav"}));
}

uint8_t Stripes(int x, int y) {
  return (x / 9 + y / 13) % 3 ? 0 : 255;
}

// What kind of file a name is, links not followed: 'f', 'l', 'p', 's', 'd',
// 'c', or '-' for nothing.
char KindOf(const fs::path& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return '-';
  if (S_ISREG(st.st_mode)) return 'f';
  if (S_ISLNK(st.st_mode)) return 'l';
  if (S_ISFIFO(st.st_mode)) return 'p';
  if (S_ISSOCK(st.st_mode)) return 's';
  if (S_ISDIR(st.st_mode)) return 'd';
  if (S_ISCHR(st.st_mode)) return 'c';
  return '?';
}

bool IsWave(const std::vector<uint8_t>& bytes) {
  return bytes.size() > 44 && std::string(bytes.begin(), bytes.begin() + 4) == "RIFF";
}

// A name that is not a regular file is never replaced by one: a FIFO and a
// character device (also through a link) are written into; a link to a
// file keeps being a link, and the file it names gets the sound; a socket,
// a directory and a link to nothing are refused with a message.
TEST(SpecialOutputs, AreWrittenIntoOrRefusedNeverReplaced) {
  const TempDir dir("special");
  WriteGreyPng(dir / "p.png", 60, 60, Stripes);
  const std::string picture = (dir / "p.png").string();
  const auto at = [&](const std::string& name) { return (dir / name).string(); };

  // A FIFO with a reader on the other end gets the whole sound.
  ASSERT_EQ(mkfifo(at("fifo.wav").c_str(), 0644), 0);
  std::vector<uint8_t> heard;
  std::thread reader([&] { heard = ReadAll(dir / "fifo.wav"); });
  const CliRun toFifo = Cli({"--duration", "1", "--force", "-o", at("fifo.wav"), picture});
  // A reader still waiting for a writer is let go.
  if (const int fd = open(at("fifo.wav").c_str(), O_WRONLY | O_NONBLOCK); fd >= 0) close(fd);
  reader.join();
  EXPECT_EQ(toFifo.status, ExitOk) << toFifo.err;
  EXPECT_EQ(KindOf(dir / "fifo.wav"), 'p');
  EXPECT_TRUE(IsWave(heard)) << heard.size();

  {
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", at("sock.wav").c_str());
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(sock);
  }
  fs::create_symlink("/dev/null", dir / "null.wav");
  fs::create_directories(dir / "folder.png");
  fs::create_symlink(dir / "nowhere.wav", dir / "dangling.wav");
  { std::ofstream(dir / "target.wav") << "an older sound"; }
  fs::create_symlink(dir / "target.wav", dir / "link.wav");

  const struct {
    std::vector<std::string> outputs;
    int status;
    std::string message;  // part of the error
    std::string name;     // keeps its kind
    char kind;
  } cases[] = {
      {{"-o", at("null.wav")}, ExitOk, "", "null.wav", 'l'},
      {{"-o", at("sock.wav")},
       ExitSomeFailed,
       ": it is a socket, not a file to write into",
       "sock.wav",
       's'},
      {{"-o", at("x.wav"), "--spectrogram", at("folder.png")},
       ExitSomeFailed,
       ": it is a directory, not a file to write into",
       "folder.png",
       'd'},
      {{"-o", at("dangling.wav")},
       ExitSomeFailed,
       ": it is a link to nothing",
       "dangling.wav",
       'l'},
      {{"-o", at("link.wav")}, ExitOk, "", "link.wav", 'l'},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--duration", "1", "--force"};
    args.insert(args.end(), c.outputs.begin(), c.outputs.end());
    args.push_back(picture);
    const CliRun r = Cli(args);
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
    if (!c.message.empty()) {
      EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    EXPECT_EQ(KindOf(dir / c.name), c.kind) << c.name;
  }
  EXPECT_EQ(KindOf("/dev/null"), 'c');
  EXPECT_TRUE(IsWave(ReadAll(dir / "target.wav")));
  EXPECT_FALSE(fs::exists(dir / "nowhere.wav"));
  for (const auto& e : fs::directory_iterator(dir.path()))
    EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos) << e.path();
}

// "-o -" writes the sound to standard output, to be piped to a player; a
// report cannot share it.
TEST(SpecialOutputs, DashIsStandardOutput) {
  const TempDir dir("stdout");
  WriteGreyPng(dir / "p.png", 60, 60, Stripes);
  const std::string cli = std::string(TESSARO_BIN_DIR) + "/tessaro-cli";
  const std::string command = cli + " --duration 1 --force -o - " + (dir / "p.png").string() +
                              " > " + (dir / "piped").string();
  EXPECT_EQ(std::system(command.c_str()), 0);
  const std::vector<uint8_t> piped = ReadAll(dir / "piped");
  EXPECT_TRUE(IsWave(piped));
  ASSERT_GT(piped.size(), 44u);
  EXPECT_EQ(piped.size(), 44u + (piped[40] | piped[41] << 8 | piped[42] << 16 | piped[43] << 24));
  EXPECT_EQ(FilesIn(dir.path()), (std::vector<std::string>{"p.png", "piped"}));

  // Standard output redirected into the picture is the picture.
  const std::vector<uint8_t> picture = ReadAll(dir / "p.png");
  for (const char* redirect : {" >> ", " 1<> "}) {
    const std::string onto = cli + " --duration 1 --force -o - " + (dir / "p.png").string() +
                             redirect + (dir / "p.png").string() + " 2>/dev/null";
    const int status = std::system(onto.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == ExitUsage) << redirect << status;
    EXPECT_EQ(ReadAll(dir / "p.png"), picture) << redirect;
  }

  const CliRun both = Cli({"--report", "-o", "-", (dir / "p.png").string()});
  EXPECT_EQ(both.status, ExitUsage);
  EXPECT_NE(both.err.find("standard output"), std::string::npos) << both.err;
}

// A picture name of any length that the system takes gives its WAV file:
// the temporary file's name must not be longer than the final one allows.
TEST(WriteFile, LongNamesGetTheirFiles) {
  const TempDir dir("long");
  for (size_t length : {241u, 251u, 255u}) {
    const std::string stem(length - 4, 'n');
    WriteGreyPng(dir / (stem + ".png"), 60, 60, Stripes);
    const CliRun r = Cli({"--duration", "1", "--force", (dir / (stem + ".png")).string()});
    EXPECT_EQ(r.status, ExitOk) << length << ": " << r.err;
    EXPECT_TRUE(IsWave(ReadAll(dir / (stem + ".wav")))) << length;
    EXPECT_EQ(FilesIn(dir.path()).size(), 2u) << length;
    fs::remove(dir / (stem + ".png"));
    fs::remove(dir / (stem + ".wav"));
  }
}

// Two output names that are one file through a bind mount, or in a folder
// that ignores case, are refused before anything is written. Runs in a
// child with a mount namespace of its own; skipped where none can be had.
TEST(OutputClashes, ThroughBindMountsAndFoldedCase) {
  const TempDir dir("mounts");
  fs::create_directories(dir / "d1");
  fs::create_directories(dir / "d2");
  fs::create_directories(dir / "ci");
  WriteGreyPng(dir / "d1/b.png", 60, 60, Stripes);
  const auto at = [&](const std::string& name) { return (dir / name).string(); };
  const Child c = InChild(0, [&]() -> std::string {
    if (unshare(CLONE_NEWNS) != 0 ||
        mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount(at("d1").c_str(), at("d2").c_str(), nullptr, MS_BIND, nullptr) != 0)
      return "skip: no mount namespace";
    std::string said;
    const CliRun bound = Cli({"--duration", "1", "--force", "-o", at("d1/b.wav"), "--spectrogram",
                              at("d2/b.wav"), at("d1/b.png")});
    said += std::to_string(bound.status) + " " + bound.err;
    // A folder that folds case, where the kernel offers one (tmpfs since 6.13).
    if (mount("tmpfs", at("ci").c_str(), "tmpfs", 0, "casefold") == 0 &&
        mkdir(at("ci/f").c_str(), 0755) == 0) {
      const int fd = open(at("ci/f").c_str(), O_RDONLY | O_DIRECTORY);
      int flags = 0;
      if (fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
        flags |= 0x40000000;  // FS_CASEFOLD_FL
        if (ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0) {
          const CliRun folded = Cli({"--duration", "1", "--force", "-o", at("ci/f/b.wav"),
                                     "--spectrogram", at("ci/f/B.WAV"), at("d1/b.png")});
          said += "|folded: " + std::to_string(folded.status) + " " + folded.err;
        }
      }
      if (fd >= 0) close(fd);
    }
    return said;
  });
  ASSERT_TRUE(WIFEXITED(c.status)) << c.text;
  if (c.text.starts_with("skip")) GTEST_SKIP() << c.text;
  EXPECT_TRUE(c.text.starts_with("2 ")) << c.text;
  EXPECT_NE(c.text.find("(" + at("d2/b.wav") + ") are the same file"), std::string::npos) << c.text;
  if (c.text.find("|folded: ") != std::string::npos) {
    EXPECT_NE(c.text.find("|folded: 2 "), std::string::npos) << c.text;
    EXPECT_NE(c.text.find("differ only in case, in a folder that ignores case"), std::string::npos)
        << c.text;
  } else {
    std::printf("no folder that folds case here: that half is not checked\n");
  }
  EXPECT_EQ(FilesIn(dir / "d1"), std::vector<std::string>{"b.png"}) << c.text;
}

// Whether a thread is on its way out (PF_EXITING in the flags of its stat
// line): the kernel may show such a thread's blocked signals as none, and
// takes no signal on it any more.
bool Exiting(const fs::path& task) {
  std::ifstream in(task / "stat");
  std::string stat;
  std::getline(in, stat);
  const size_t name = stat.rfind(')');
  if (name == std::string::npos) return true;  // gone meanwhile
  std::istringstream fields(stat.substr(name + 1));
  std::string field;
  for (int i = 0; i < 6; ++i) fields >> field;  // state, ppid, pgrp, session, tty, tpgid
  unsigned long flags = 0;
  return !(fields >> flags) || (flags & 0x4) != 0;
}

// The converter's worker threads (synthesis, measuring, spectrogram) take
// no SIGINT, SIGTERM or SIGHUP: the main thread, which holds them back
// while it makes and records a temporary file, gets them all. Watched from
// outside in /proc while real runs go; a run whose workers come and go
// unseen proves nothing either way.
TEST(WriteFile, WorkerThreadsLeaveSignalsToTheMainThread) {
  const TempDir dir("workers");
  WriteGreyPng(dir / "p.png", 200, 233, Stripes);
  const std::string cli = std::string(TESSARO_BIN_DIR) + "/tessaro-cli";
  const unsigned long wanted = 1ul << (SIGINT - 1) | 1ul << (SIGTERM - 1) | 1ul << (SIGHUP - 1);
  int seen = 0;
  std::vector<std::string> unblocked;
  for (int run = 0; run < 20 && seen < 3; ++run) {
    const std::string wav = (dir / "p.wav").string(), png = (dir / "s.png").string(),
                      picture = (dir / "p.png").string();
    const pid_t pid = fork();
    if (pid == 0) {
      const int devnull = open("/dev/null", O_WRONLY);
      dup2(devnull, STDOUT_FILENO);
      execl(cli.c_str(), cli.c_str(), "--duration", "60", "--force", "--report", "-o", wav.c_str(),
            "--spectrogram", png.c_str(), picture.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < deadline) {
      std::error_code ec;
      for (const auto& task : fs::directory_iterator(tasks, ec)) {
        if (task.path().filename() == std::to_string(pid)) continue;
        std::ifstream in(task.path() / "status");
        for (std::string line; std::getline(in, line);)
          if (line.starts_with("SigBlk:")) {
            ++seen;
            if ((std::stoul(line.substr(7), nullptr, 16) & wanted) != wanted &&
                !Exiting(task.path())) {
              std::ifstream comm(task.path() / "comm");
              std::string name;
              std::getline(comm, name);
              unblocked.push_back(task.path().string() + " (" + name + ") " + line);
            }
          }
      }
    }
    if (waitpid(pid, &status, WNOHANG) == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  if (seen == 0) GTEST_SKIP() << "no worker thread was seen alive";
  EXPECT_TRUE(unblocked.empty()) << unblocked.size() << " of " << seen << ", " << unblocked[0];
}

}  // namespace
}  // namespace tessaro::cli
