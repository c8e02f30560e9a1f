// SPDX-License-Identifier: GPL-3.0-or-later
// Where a sending keeps its note while keyed: the user's runtime folder, else
// the cache folder, made there when needed, but never a home that is missing
// (a package builder's HOME=/nonexistent).
#include "send/keyedmark.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

namespace tessaro::send {
namespace {

namespace fs = std::filesystem;

// Sets (or unsets, with nullopt) an environment variable for one scope.
class Variable {
 public:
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
  const Variable runtime("XDG_RUNTIME_DIR", std::nullopt);
  {
    const Variable cache("XDG_CACHE_HOME", std::nullopt);
    {
      const Variable home("HOME", (at / "missing").string());
      EXPECT_EQ(KeyedMarkDir(), fs::path());
      EXPECT_FALSE(fs::exists(at / "missing"));
    }
    const Variable home("HOME", (at / "home").string());
    EXPECT_EQ(KeyedMarkDir(), at / "home/.cache/tessaro");
    EXPECT_TRUE(fs::is_directory(at / "home/.cache/tessaro"));
  }
  const Variable cache("XDG_CACHE_HOME", (at / "gone/cache").string());
  EXPECT_EQ(KeyedMarkDir(), fs::path());
  EXPECT_FALSE(fs::exists(at / "gone"));
  fs::remove_all(at);
}

}  // namespace
}  // namespace tessaro::send
