// SPDX-License-Identifier: GPL-3.0-or-later
// The read as both front ends present it: a missing file said first, and a
// file whose contents are another format than its name says.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "picture/explain.h"
#include "picture/facility.h"
#include "tests/picture/readers_support.h"

namespace tessaro {
namespace {

namespace fs = std::filesystem;
using test::FixturePath;

struct ExplainCase {
  const char* fixture;  // copied under `name`; nullptr: no file at all
  const char* name;
  const char* message;  // the start of the message; "" reads without error
};

class ReadExplainedTest : public ::testing::TestWithParam<ExplainCase> {};

TEST_P(ReadExplainedTest, SaysWhatTheUserCanActOn) {
  const ExplainCase& c = GetParam();
  const fs::path dir = fs::temp_directory_path() / ("tessaro-explain-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string path = (dir / c.name).string();
  if (c.fixture) fs::copy_file(FixturePath(c.fixture), path, fs::copy_options::overwrite_existing);
  const PictureFacility facility;
  std::string said;
  try {
    ReadExplained(facility, path);
  } catch (const PictureError& e) {
    said = e.what();
  }
  fs::remove_all(dir);
  if (*c.message == '\0') {
    EXPECT_EQ(said, "");
  } else {
    EXPECT_EQ(said.rfind(c.message, 0), 0u) << said;
    // The reader's own message follows, in brackets.
    if (std::string(c.message).starts_with("This file is")) {
      EXPECT_EQ(said.back(), ')') << said;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadExplainedTest,
    ::testing::Values(
        ExplainCase{"png/grey1.png", "grey1.png", ""},
        ExplainCase{"png/grey1.png", "grey1.jpg",
                    "This file is a PNG picture, but its name ends in .jpg (Not a JPEG file)"},
        ExplainCase{"jpeg/colour.jpg", "colour.GIF",
                    "This file is a JPEG picture, but its name ends in .GIF ("},
        ExplainCase{"gif/scene.gif", "scene.bmp",
                    "This file is a GIF picture, but its name ends in .bmp ("},
        ExplainCase{"bmp/rgb24.bmp", "rgb24.png",
                    "This file is a BMP picture, but its name ends in .png ("},
        ExplainCase{"pcx/ega.pcx", "ega.hips",
                    "This file is a PCX picture, but its name ends in .hips ("},
        ExplainCase{"ico/icons.ico", "icons.png",
                    "This file is an icon, but its name ends in .png ("},
        ExplainCase{
            "png/grey1.png", "grey1.png.txt",
            "This file is a PNG picture, but its name ends in .txt (Unsupported file format: TXT)"},
        ExplainCase{"png/grey1.png", "grey1",
                    "This file is a PNG picture, but its name has no extension ("},
        // Damaged in its own format, or of none we know: the reader's message alone.
        ExplainCase{"crashers/bmp_not_bm.bmp", "x.bmp", "Invalid BMP file"},
        ExplainCase{"bmp/rgb24.ppm", "x.gif", "GIF"},
        // Missing: said before the extension is looked at.
        ExplainCase{nullptr, "x.png.txt", "No such file: "},
        ExplainCase{nullptr, "x.jp2", "No such file: "}));

}  // namespace
}  // namespace tessaro
