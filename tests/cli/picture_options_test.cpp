// SPDX-License-Identifier: GPL-3.0-or-later
// The converter's picture options: --text, --caption, --lsb, --background
// and --no-auto-orient.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/cli/test_pictures.h"
#include "tools/cli/run.h"

namespace tessaro::cli {
namespace {

namespace fs = std::filesystem;
using test::Cli;
using test::CliRun;
using test::ReadAll;
using test::TempDir;
using test::WriteGreyPng;

TEST(CliPictureOptions, TextAndCaptionMakeSoundsAndAreReported) {
  const TempDir dir("text");
  const fs::path wav = dir / "cq.wav";
  const CliRun r = Cli(
      {"--text", "CQ DE N0CALL", "-o", wav.string(), "--seed", "1", "--json", "--duration", "2"});
  ASSERT_EQ(r.status, ExitOk) << r.err;
  // With text in place of a picture, the JSON report gives a null picture and echoes the text.
  EXPECT_NE(r.out.find("\"picture\":null,\"text\":\"CQ DE N0CALL\""), std::string::npos) << r.out;
  // A WAV header alone is 44 bytes, so a larger file holds samples.
  EXPECT_GT(ReadAll(wav).size(), 44u);

  // A black column every seventh pixel and white elsewhere, so the picture is not flat.
  WriteGreyPng(dir / "photo.png", 200, 100, [](int x, int) { return x % 7 ? 255 : 0; });
  const CliRun c = Cli({"--caption", "N0CALL", "--lsb", "--background", "#FFffff", "--report",
                        "--duration", "2", (dir / "photo.png").string()});
  ASSERT_EQ(c.status, ExitOk) << c.err;
  // The background is given in mixed case and reported in lower case.
  EXPECT_NE(c.out.find(", caption \"N0CALL\", background #ffffff, mirrored for LSB"),
            std::string::npos)
      << c.out;
}

TEST(CliPictureOptions, LsbGivesTheSoundOfTheMirroredPicture) {
  const TempDir dir("lsb");
  auto grey = [](int x, int y) { return static_cast<uint8_t>((x * 7 + y * 3) % 256); };
  WriteGreyPng(dir / "p.png", 126, 40, grey);
  // The left-to-right mirror of p.png: column x takes p's column 125 - x, across the 126 columns.
  WriteGreyPng(dir / "m.png", 126, 40, [&](int x, int y) { return grey(125 - x, y); });
  ASSERT_EQ(Cli({"--lsb", "--seed", "5", "--duration", "2", (dir / "p.png").string()}).status,
            ExitOk);
  ASSERT_EQ(Cli({"--seed", "5", "--duration", "2", (dir / "m.png").string()}).status, ExitOk);
  // With the same seed, --lsb on the picture gives the same bytes as the mirrored picture without
  // it.
  EXPECT_EQ(ReadAll(dir / "p.wav"), ReadAll(dir / "m.wav"));
  // Without --lsb the sound differs, because the gradient is not symmetric; this shows the option
  // made the difference.
  ASSERT_EQ(Cli({"--seed", "5", "--duration", "2", (dir / "p.png").string()}).status, ExitOk);
  EXPECT_NE(ReadAll(dir / "p.wav"), ReadAll(dir / "m.wav"));
}

TEST(CliPictureOptions, UsageErrors) {
  const TempDir dir("picture-usage");
  WriteGreyPng(dir / "a.png", 4, 4, [](int, int) { return 0; });
  const std::string a = (dir / "a.png").string(), wav = (dir / "x.wav").string();
  // Each argument list must be refused as a usage error: a colour name or a five-digit colour,
  // text without -o, or with a picture, a folder as -o, text with a caption, an empty text, or a
  // value given to --lsb.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--background", "red", a},
           {"--background", "#12345", a},
           {"--text", "CQ"},
           {"--text", "CQ", "-o", wav, a},
           {"--text", "CQ", "-o", dir.path().string() + "/"},
           {"--text", "CQ", "--caption", "N0CALL", "-o", wav},
           {"--text=", "-o", wav},
           {"--lsb=yes", a},
       }) {
    const CliRun r = Cli(args);
    // Every case has at least two arguments, so args[1] exists.
    EXPECT_EQ(r.status, ExitUsage) << args[0] << " " << args[1] << ": " << r.err;
  }
}

}  // namespace
}  // namespace tessaro::cli
