// SPDX-License-Identifier: GPL-3.0-or-later
// The note a keyed sending leaves on disk, against what may stand at its
// name or in its folder; and where it is kept (never in a home that is
// missing, a package builder's HOME=/nonexistent).
#include "send/keyedmark.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <string>

#include "send/sender.h"
#include "tests/send/rigctld.h"

namespace tessaro::send {
namespace {

namespace fs = std::filesystem;

// A runtime folder of our own for the test's length.
class Runtime {
 public:
  // Points XDG_RUNTIME_DIR at a fresh folder, remembering the old value and whether it was set at
  // all, for the destructor to restore.
  Runtime() {
    char name[] = "/tmp/tessaro-runtime-XXXXXX";
    dir_ = mkdtemp(name);
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    if (old) old_ = old;
    had_ = old != nullptr;
    setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
  }
  ~Runtime() {
    if (had_)
      setenv("XDG_RUNTIME_DIR", old_.c_str(), 1);
    else
      unsetenv("XDG_RUNTIME_DIR");
    // Permissions are given back first so remove_all can empty the folder whatever mode it was
    // left in.
    chmod(dir_.c_str(), 0700);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  fs::path operator/(const std::string& name) const { return dir_ / name; }
  const fs::path& path() const { return dir_; }

 private:
  fs::path dir_;
  std::string old_;
  bool had_ = false;
};

// A process that has ended: reaped, or (`reap` false) a zombie.
pid_t EndedProcess(bool reap) {
  // The child exits at once; reaping frees its pid, while not reaping leaves a zombie whose pid
  // still names a process.
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  if (reap) {
    waitpid(pid, nullptr, 0);
  } else {
    siginfo_t info{};
    waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);  // ended, not reaped
  }
  return pid;
}

std::string NoteName(pid_t pid) {
  return "tessaro-keyed-" + std::to_string(pid);
}

const RigSettings Cat = test::RigOn(PttMethod::Cat, NetworkRigModel, "127.0.0.1:4532");

// What may stand at a dead process's note name: only a file of ours is
// read, nothing hangs, nothing raw reaches the terminal.
TEST(KeyedNote, OnlyPlainNotesOfDeadProcessesAreTold) {
  const Runtime runtime;
  const fs::path secret = runtime / "secret";
  std::ofstream(secret) << "a secret first line\n";
  // Each dead pid has something else at its note name: a link to the secret, a pipe nobody writes
  // to, a note with terminal escapes, and a zombie's plain note.
  const pid_t link = EndedProcess(true);
  fs::create_symlink(secret, runtime / NoteName(link));
  const pid_t fifo = EndedProcess(true);
  ASSERT_EQ(mkfifo((runtime / NoteName(fifo)).c_str(), 0600), 0);
  const pid_t escapes = EndedProcess(true);
  std::ofstream(runtime / NoteName(escapes)) << "rig \x1b]0;owned\x07 model 2\n";
  const pid_t zombie = EndedProcess(false);
  std::ofstream(runtime / NoteName(zombie)) << "rig model 2 on 127.0.0.1:4532, PTT by CAT\n";
  std::ofstream(runtime / NoteName(getpid())) << "our own\n";

  // Run on a thread of its own with a 5 s limit, so a call that blocks fails the test instead of
  // hanging it.
  auto told = std::async(std::launch::async, [] { return KeyedMarksLeftBehind(); });
  ASSERT_EQ(told.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "it hangs";
  const std::vector<std::string> notes = told.get();
  // Only the escaped note and the zombie's are told: the link and the pipe are passed over, and a
  // live process's note is kept.
  ASSERT_EQ(notes.size(), 2u);
  std::string all;
  for (const std::string& n : notes) all += n + "\n";
  EXPECT_NE(all.find("(process " + std::to_string(escapes) + ", rig ?]0;owned? model 2)"),
            std::string::npos)
      << all;
  EXPECT_NE(all.find("(process " + std::to_string(zombie) +
                     ", rig model 2 on 127.0.0.1:4532, PTT by CAT) ended while the transmitter "
                     "was keyed"),
            std::string::npos)
      << all;
  // The secret is neither read nor removed, and the zombie's note goes once it has been told.
  EXPECT_EQ(all.find("secret"), std::string::npos) << all;
  EXPECT_TRUE(fs::exists(secret));
  EXPECT_TRUE(fs::exists(runtime / NoteName(getpid()))) << "our own note is not left behind";
  EXPECT_FALSE(fs::exists(runtime / NoteName(zombie)));
  waitpid(zombie, nullptr, 0);
}

// A note that cannot be written says why; one that can is one line, and
// goes when the sending ends.
TEST(KeyedNote, SaysWhenItCannotBeWritten) {
  const Runtime runtime;
  {
    // While the mark lives its note holds one line naming the rig and the keying; the destructor
    // removes it.
    const KeyedMark mark(Cat);
    EXPECT_FALSE(mark.Failure());
    std::ifstream in(runtime / NoteName(getpid()));
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "rig model 2 on 127.0.0.1:4532, PTT by CAT");
  }
  EXPECT_FALSE(fs::exists(runtime / NoteName(getpid())));

  // Something planted at the note name, and the system's error text the failure must end with.
  struct Case {
    const char* name;
    std::function<void()> plant;
    const char* reason;
  } cases[] = {
      {"a folder at its name", [&] { fs::create_directory(runtime / NoteName(getpid())); },
       "Is a directory"},
      {"a pipe at its name", [&] { mkfifo((runtime / NoteName(getpid())).c_str(), 0600); },
       "No such device or address"},
      {"a link at its name",
       [&] { fs::create_symlink(runtime / "elsewhere", runtime / NoteName(getpid())); },
       "Too many levels of symbolic links"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each mark must fail at once: the pipe has no reader, and the link is not followed, so
    // nothing appears at its target.
    c.plant();
    {
      const KeyedMark mark(Cat);
      ASSERT_TRUE(mark.Failure());
      EXPECT_EQ(*mark.Failure(), "cannot write the keyed note " +
                                     (runtime / NoteName(getpid())).string() + ": " + c.reason);
    }
    std::error_code ec;
    // Removes the empty folder, the pipe or the link itself before the next case.
    fs::remove(runtime / NoteName(getpid()), ec);
  }
  EXPECT_FALSE(fs::exists(runtime / "elsewhere"));

  // A file system that takes nothing more (a file-size limit of 0 stands in).
  auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  // A soft file-size limit of 0 makes writes to files fail with File too large; the SIGXFSZ that
  // would end the process is ignored above.
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  // The hard limit is kept so the old soft limit can be set again.
  const rlimit none{0, old.rlim_max};
  setrlimit(RLIMIT_FSIZE, &none);
  {
    const KeyedMark mark(Cat);
    // The limit is lifted as soon as the mark is made, so only its write meets it.
    setrlimit(RLIMIT_FSIZE, &old);
    ASSERT_TRUE(mark.Failure());
    EXPECT_NE(mark.Failure()->find("File too large"), std::string::npos) << *mark.Failure();
  }
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_FALSE(fs::exists(runtime / NoteName(getpid())));
}

// The operator hears that the safety net is off before the transmitter is
// keyed.
TEST(KeyedNote, ASendingSaysSoBeforeKeying) {
  test::Rigctld rig;
  ASSERT_TRUE(rig.running()) << "rigctld (libhamlib-utils) did not start";
  const Runtime runtime;
  // A folder at the note name makes the mark fail, so the sending must warn.
  fs::create_directory(runtime / NoteName(getpid()));
  struct Told : SendObserver {
    std::vector<std::string> events;
    void KeyChanged(bool keyed) override { events.push_back(keyed ? "keyed" : "unkeyed"); }
    void Warning(const std::string& m) override { events.push_back(m); }
  } told;
  SendSettings settings;
  // Sound goes through ALSA's file plug-in to /dev/null as raw samples, and both PTT delays are
  // zero.
  settings.device = "file:FILE=/dev/null,FORMAT=raw";
  settings.rig = test::RigOn(PttMethod::Cat, NetworkRigModel, rig.address());
  settings.pttDelay = settings.pttTail = std::chrono::milliseconds(0);
  Sender sender;
  sender.Start(std::vector<int16_t>(1100, 0), 110, settings, &told);
  ASSERT_TRUE(sender.WaitFor(std::chrono::seconds(20)));
  EXPECT_EQ(sender.Wait().ending, SendEnding::Finished);
  // Three events arrive, and the warning is the first of them, ahead of keyed.
  ASSERT_EQ(told.events.size(), 3u);
  EXPECT_NE(told.events[0].find("cannot write the keyed note"), std::string::npos);
  EXPECT_NE(told.events[0].find("if this sending is killed while keyed, nobody will be told"),
            std::string::npos);
  EXPECT_EQ(told.events[1], "keyed");
}

// Sets (or unsets, with nullopt) an environment variable for one scope.
class Variable {
 public:
  // Saves any old value before setting or unsetting it, so the destructor puts back what was
  // there.
  Variable(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
  }
  ~Variable() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }
  Variable(const Variable&) = delete;
  Variable& operator=(const Variable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(KeyedMark, NeverMakesAMissingHome) {
  char made[] = "/tmp/tessaro-keyedmark-XXXXXX";
  ASSERT_NE(mkdtemp(made), nullptr);
  const fs::path at = made;
  fs::create_directories(at / "home");
  // With no runtime folder the mark's folder comes from the cache variables.
  const Variable runtime("XDG_RUNTIME_DIR", std::nullopt);
  {
    const Variable cache("XDG_CACHE_HOME", std::nullopt);
    {
      // A HOME that does not exist gives an empty path, and nothing is created under it.
      const Variable home("HOME", (at / "missing").string());
      EXPECT_EQ(KeyedMarkDir(), fs::path());
      EXPECT_FALSE(fs::exists(at / "missing"));
    }
    // An existing HOME gives HOME/.cache/tessaro, creating it on the way.
    const Variable home("HOME", (at / "home").string());
    EXPECT_EQ(KeyedMarkDir(), at / "home/.cache/tessaro");
    EXPECT_TRUE(fs::is_directory(at / "home/.cache/tessaro"));
  }
  // The inner scopes have put HOME back by here; an XDG_CACHE_HOME under a missing folder gives an
  // empty path and creates nothing.
  const Variable cache("XDG_CACHE_HOME", (at / "gone/cache").string());
  EXPECT_EQ(KeyedMarkDir(), fs::path());
  EXPECT_FALSE(fs::exists(at / "gone"));
  fs::remove_all(at);
}

}  // namespace
}  // namespace tessaro::send
