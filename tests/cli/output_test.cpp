// Writing the run's files: an interrupted or failed write leaves nothing
// behind, and its message names the file the user asked for.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cli/test_pictures.h"
#include "tools/cli/output.h"
#include "tools/cli/run.h"
#include "waterfall/spectrogram.h"

namespace tessaro::cli {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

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

}  // namespace
}  // namespace tessaro::cli
