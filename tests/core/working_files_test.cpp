// SPDX-License-Identifier: GPL-3.0-or-later
// The temporary audio file where the working directory is hostile or
// unusable: a link planted at its name that leads nowhere yet, a directory
// that cannot be written to, and a file system that fills up.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/wave.h"
#include "tests/core/scratch_fs.h"

namespace tessaro {
namespace {

namespace fs = std::filesystem;

std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "no error";
}

// A link to a file that does not exist yet would make the file wherever it
// points; it is refused, and nothing is made there.
TEST(TempWaveFile, DanglingLinkAtTheNameIsRefused) {
  char name[] = "/tmp/tessaro-wave-link-XXXXXX";
  ASSERT_NE(mkdtemp(name), nullptr);
  const fs::path dir = name;
  fs::create_symlink(dir / "elsewhere.wav", dir / TempWaveName);
  TempWave wave;
  EXPECT_EQ(ErrorOf([&] { wave.OpenTempWave(dir.string()); }),
            "Cannot create file " + TempWavePath(dir.string()) + ": it is a symbolic link");
  EXPECT_FALSE(fs::exists(dir / "elsewhere.wav"));
  fs::remove_all(dir);
}

// Nothing is made, and an earlier file is left as it was.
TEST(TempWaveFile, ReadOnlyDirectory) {
  for (const bool earlier : {false, true}) {
    SCOPED_TRACE(earlier ? "with an earlier file" : "empty");
    std::vector<std::pair<std::string, std::string>> files;
    if (earlier) files.push_back({TempWaveName, "earlier"});
    test::ReadOnlyDir dir(files);
    if (!dir.ok()) GTEST_SKIP() << dir.why();
    const std::string path = TempWavePath(dir.dir());
    TempWave wave;
    EXPECT_EQ(ErrorOf([&] { wave.OpenTempWave(dir.dir()); }),
              "Cannot create file " + path + ": " + dir.Reason());
    EXPECT_FALSE(wave.IsOpen());
    if (earlier)
      EXPECT_EQ(test::Contents(path), "earlier");
    else
      EXPECT_FALSE(fs::exists(path));
  }
}

// With no room at all, and with room for part of the sound: the loss is
// reported, naming the file and the reason. What was written stays for the
// caller to remove (the create action does).
TEST(TempWaveFile, FullFileSystem) {
  for (const uint64_t room : {uint64_t{0}, uint64_t{16} << 10}) {
    SCOPED_TRACE("room for " + std::to_string(room) + " bytes");
    test::ScratchMount fs(256);
    if (!fs.ok()) GTEST_SKIP() << fs.why();
    ASSERT_TRUE(fs.Fill(room));
    const std::string path = TempWavePath(fs.dir());
    const std::vector<int16_t> second(11025, 100);
    std::vector<std::string> errors;
    TempWave wave;
    wave.OpenTempWave(fs.dir());
    for (int i = 0; i < 10; ++i) {
      const std::string e = ErrorOf([&] { wave.Write(second); });
      if (e != "no error") errors.push_back(e);
    }
    const std::string e = ErrorOf([&] { wave.CloseTempWave(); });
    if (e != "no error") errors.push_back(e);
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.front(), "Cannot write file " + path + ": No space left on device");
    EXPECT_FALSE(wave.IsOpen());
    EXPECT_LT(fs::file_size(path), 44u + 10 * sizeof(int16_t) * second.size());
  }
}

}  // namespace
}  // namespace tessaro
