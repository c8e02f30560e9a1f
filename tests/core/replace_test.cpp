// SPDX-License-Identifier: GPL-3.0-or-later
// Replacing a file whole: the window's copy and the converter's writes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <stdexcept>
#include <string>

#include "core/replace.h"

namespace tessaro {
namespace {

namespace fs = std::filesystem;

// Each test gets a folder of its own under the system temporary directory, emptied before the test
// and removed after it, so OnlyThese can count every entry.
class Replace : public testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps test processes that run at the same time out of each
    // other's folders; remove_all clears anything left by an earlier run.
    dir_ = fs::temp_directory_path() / ("tessaro-replace-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Read(const fs::path& p) {
    std::ifstream in(p);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // Nothing but the names given is left in the folder.
  void OnlyThese(std::initializer_list<const char*> names) {
    size_t count = 0;
    for (const auto& e : fs::directory_iterator(dir_)) {
      ++count;
      EXPECT_NE(std::find_if(names.begin(), names.end(),
                             [&](const char* n) { return e.path().filename() == n; }),
                names.end())
          << e.path();
    }
    EXPECT_EQ(count, names.size());
  }
  fs::path dir_;
};

// Returns a writer that ReplaceFile calls with the open temporary file.
auto Writes(const char* text) {
  return [text](std::FILE* f) { std::fputs(text, f); };
}

TEST_F(Replace, ThroughALinkTheFileItNamesIsReplacedWithTheUmasksMode) {
  std::ofstream(dir_ / "real.wav") << "old";
  fs::create_symlink("real.wav", dir_ / "link.wav");
  // With umask 027 the newly created file is expected to be 0640. The previous mask is restored
  // right after, so later tests in the process are unaffected.
  const mode_t saved = ::umask(027);
  ReplaceFile((dir_ / "link.wav").string(), Writes("new"), {.sync = true});
  ReplaceFile((dir_ / "fresh.wav").string(), Writes("fresh"));
  ::umask(saved);
  // The link survives as a link, and the file it names is the one that receives the new content.
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.wav"));
  EXPECT_EQ(Read(dir_ / "real.wav"), "new");
  struct stat st {};
  ASSERT_EQ(::stat((dir_ / "fresh.wav").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  OnlyThese({"real.wav", "link.wav", "fresh.wav"});
}

// A failure of any kind leaves the file as it was and no temporary behind.
TEST_F(Replace, AFailureLeavesTheFileAsItWas) {
  const std::string path = (dir_ / "a.wav").string();
  std::ofstream(path) << "old";
  try {
    ReplaceFile(path, [](std::FILE*) { throw std::runtime_error("disk on fire"); });
    ADD_FAILURE() << "replaced";
  } catch (const ReplaceError& e) {
    // An exception thrown by the writer is reported as a failure of the Write step. It keeps the
    // writer's message and names the temporary used, which is the path followed by ".<pid>.tmp".
    EXPECT_EQ(e.step, ReplaceError::Step::Write);
    EXPECT_EQ(std::string(e.what()), "disk on fire");
    EXPECT_EQ(e.temp, path + "." + std::to_string(::getpid()) + ".tmp");
  }
  struct Other {};
  // An exception of a type that is not derived from std::exception passes through unchanged
  // instead of being wrapped.
  EXPECT_THROW(ReplaceFile(path, [](std::FILE*) { throw Other{}; }), Other);
  EXPECT_EQ(Read(path), "old");
  OnlyThese({"a.wav"});

  fs::create_directory(dir_ / "folder");
  try {
    // A folder as the target fails at the Create step, with the system's error text as the
    // message.
    ReplaceFile((dir_ / "folder").string(), Writes("x"));
    ADD_FAILURE() << "replaced a folder";
  } catch (const ReplaceError& e) {
    EXPECT_EQ(e.step, ReplaceError::Step::Create);
    EXPECT_EQ(std::string(e.what()), "Is a directory");
  }
}

// A name too long for the temporary's suffix gets a short hidden one beside
// it.
TEST_F(Replace, ALongNameGetsAShortTemporary) {
  // A 250-character name leaves no room for a ".<pid>.tmp" suffix within the usual 255-byte limit
  // on a file name. Only the final file remains afterwards.
  const std::string name(250, 'n');
  ReplaceFile((dir_ / name).string(), Writes("long"));
  EXPECT_EQ(Read(dir_ / name), "long");
  OnlyThese({name.c_str()});
}

}  // namespace
}  // namespace tessaro
