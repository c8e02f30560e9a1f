// SPDX-License-Identifier: GPL-3.0-or-later
// The grey working file where the working directory is hostile or unusable:
// a link planted at its name that leads nowhere yet, a directory that cannot
// be written to, and a file system that fills up. Never a half-written file.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "picture/greyfile.h"
#include "tests/core/scratch_fs.h"

namespace tessaro {
namespace {

namespace fs = std::filesystem;

Picture Grey(int32_t w, int32_t h) {
  Picture p = Picture::Make(w, h, PixelFormat::Bgr24, SourceDepth::Bits24);
  for (size_t i = 0; i < p.pixels.size(); ++i) p.pixels[i] = static_cast<uint8_t>(i / 3);
  return p;
}

std::string ErrorOf(const std::string& path, const Picture& grey) {
  try {
    WriteGreyBitmap(path, grey);
  } catch (const PictureError& e) {
    return e.what();
  }
  return "no error";
}

// A link to a file that does not exist yet is replaced by the file itself;
// nothing is made where it pointed.
TEST(GreyFile, DanglingLinkAtTheNameIsReplaced) {
  char name[] = "/tmp/tessaro-grey-link-XXXXXX";
  ASSERT_NE(mkdtemp(name), nullptr);
  const fs::path dir = name;
  const std::string path = (dir / TempBitmapName).string();
  fs::create_symlink(dir / "elsewhere.bmp", path);
  EXPECT_EQ(ErrorOf(path, Grey(4, 3)), "no error");
  EXPECT_FALSE(fs::exists(dir / "elsewhere.bmp"));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
  fs::remove_all(dir);
}

// Nothing is made, and an earlier file is left whole.
TEST(GreyFile, ReadOnlyDirectory) {
  char name[] = "/tmp/tessaro-grey-XXXXXX";
  ASSERT_NE(mkdtemp(name), nullptr);
  const std::string earlierPath = std::string(name) + "/" + TempBitmapName;
  WriteGreyBitmap(earlierPath, Grey(3, 2));
  const std::string earlier = test::Contents(earlierPath);
  fs::remove_all(name);

  for (const bool withEarlier : {false, true}) {
    SCOPED_TRACE(withEarlier ? "with an earlier file" : "empty");
    std::vector<std::pair<std::string, std::string>> files;
    if (withEarlier) files.push_back({TempBitmapName, earlier});
    test::ReadOnlyDir dir(files);
    if (!dir.ok()) GTEST_SKIP() << dir.why();
    const std::string path = dir.File(TempBitmapName);
    EXPECT_EQ(ErrorOf(path, Grey(200, 233)), "Cannot create file " + path);
    if (withEarlier)
      EXPECT_EQ(test::Contents(path), earlier);
    else
      EXPECT_FALSE(fs::exists(path));
  }
}

// With no room at all, and with room for part of the picture: the error
// names the file, and no file is left, neither a part of the new one nor the
// earlier one, which was removed first. The level pass then finds no file
// and leaves the levels as they are.
TEST(GreyFile, FullFileSystem) {
  for (const uint64_t room : {uint64_t{0}, uint64_t{16} << 10}) {
    SCOPED_TRACE("room for " + std::to_string(room) + " bytes");
    test::ScratchMount fs(256);
    if (!fs.ok()) GTEST_SKIP() << fs.why();
    const std::string path = fs.File(TempBitmapName);
    WriteGreyBitmap(path, Grey(3, 2));
    ASSERT_TRUE(fs.Fill(room));
    EXPECT_EQ(ErrorOf(path, Grey(200, 233)), "Cannot create file " + path);
    EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
    EXPECT_FALSE(ReadGreyBitmap(path));
  }
}

}  // namespace
}  // namespace tessaro
