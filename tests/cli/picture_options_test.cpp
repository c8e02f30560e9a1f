// The converter's picture options: --text, --caption, --lsb, --background
// and --no-auto-orient.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "picture/fit.h"
#include "tests/cli/test_pictures.h"
#include "tools/cli/run.h"
#include "tools/cli/text.h"

namespace tessaro::cli {
namespace {

namespace fs = std::filesystem;
using test::Cli;
using test::CliRun;
using test::ReadAll;
using test::TempDir;
using test::WriteGreyPng;

int Ink(const Picture& p) {
  int lit = 0;
  for (size_t i = 0; i < p.pixels.size(); i += 3) lit += p.pixels[i] > 128;
  return lit;
}

TEST(TextPicture, FillsTheGridWidthAndIsRepeatable) {
  const Picture a = RenderText("CQ DE N0CALL", 126);
  EXPECT_EQ(a.width, 126);
  EXPECT_GT(a.height, 8);
  EXPECT_LE(a.height, MaxTextRows);
  EXPECT_GT(Ink(a), a.width * a.height / 10) << "mostly blank";
  // Ink reaches both edges: the line fills the width.
  int leftmost = a.width, rightmost = -1;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x)
      if (a.row(y)[3 * x] > 0) leftmost = std::min(leftmost, x), rightmost = std::max(rightmost, x);
  EXPECT_LE(leftmost, 3);
  EXPECT_GE(rightmost, a.width - 4);
  EXPECT_EQ(RenderText("CQ DE N0CALL", 126).pixels, a.pixels);
  EXPECT_NE(RenderText("CQ DE N0CALM", 126).pixels, a.pixels);

  // Two lines, by a line break or by "\n" as typed: taller, the same width.
  const Picture two = RenderText("CQ DE\\nN0CALL", 126);
  EXPECT_EQ(two.width, 126);
  EXPECT_GT(two.height, a.height);
  EXPECT_EQ(RenderText("CQ DE\nN0CALL", 126).pixels, two.pixels);
  // Short text is kept to the grid's rows.
  EXPECT_LE(RenderText("I", 200).height, MaxTextRows);
}

TEST(TextPicture, TextThatCannotBeDrawn) {
  for (const std::string& text : {std::string("   "), std::string("bad \xC3"),
                                  std::string("\xC0\xAF"), std::string(400, 'W')})
    EXPECT_THROW(RenderText(text, 126), TextError) << text;
}

TEST(Caption, AStripUnderThePictureAtTheGridsSize) {
  Picture photo = Picture::Make(300, 150, PixelFormat::Bgr24, SourceDepth::Bits24);
  for (size_t i = 0; i < photo.pixels.size(); ++i) photo.pixels[i] = 90;
  const Picture alone = Resample(photo, 126, 63);
  const Picture captioned = WithCaption(photo, "N0CALL", 126);
  EXPECT_EQ(captioned.width, 126);
  EXPECT_GT(captioned.height, alone.height) << "the strip adds rows";
  EXPECT_LE(captioned.height, MaxTextRows + 1);
  // The picture on top, unchanged in tone; the text below it.
  EXPECT_EQ(captioned.row(0)[0], 90);
  Picture strip = captioned;
  const int pictureRows = static_cast<int>(std::lround(150.0 * captioned.width / 300));
  strip.pixels.erase(strip.pixels.begin(),
                     strip.pixels.begin() + static_cast<ptrdiff_t>(strip.stride() * pictureRows));
  strip.height -= pictureRows;
  EXPECT_GT(Ink(strip), 0);
}

TEST(CliPictureOptions, TextAndCaptionMakeSoundsAndAreReported) {
  const TempDir dir("text");
  const fs::path wav = dir / "cq.wav";
  const CliRun r = Cli(
      {"--text", "CQ DE N0CALL", "-o", wav.string(), "--seed", "1", "--json", "--duration", "2"});
  ASSERT_EQ(r.status, ExitOk) << r.err;
  EXPECT_NE(r.out.find("\"picture\":null,\"text\":\"CQ DE N0CALL\""), std::string::npos) << r.out;
  EXPECT_GT(ReadAll(wav).size(), 44u);

  WriteGreyPng(dir / "photo.png", 200, 100, [](int x, int) { return x % 7 ? 255 : 0; });
  const CliRun c = Cli({"--caption", "N0CALL", "--lsb", "--background", "#FFffff", "--report",
                        "--duration", "2", (dir / "photo.png").string()});
  ASSERT_EQ(c.status, ExitOk) << c.err;
  EXPECT_NE(c.out.find(", caption \"N0CALL\", background #ffffff, mirrored for LSB"),
            std::string::npos)
      << c.out;
}

TEST(CliPictureOptions, LsbGivesTheSoundOfTheMirroredPicture) {
  const TempDir dir("lsb");
  auto grey = [](int x, int y) { return static_cast<uint8_t>((x * 7 + y * 3) % 256); };
  WriteGreyPng(dir / "p.png", 126, 40, grey);
  WriteGreyPng(dir / "m.png", 126, 40, [&](int x, int y) { return grey(125 - x, y); });
  ASSERT_EQ(Cli({"--lsb", "--seed", "5", "--duration", "2", (dir / "p.png").string()}).status,
            ExitOk);
  ASSERT_EQ(Cli({"--seed", "5", "--duration", "2", (dir / "m.png").string()}).status, ExitOk);
  EXPECT_EQ(ReadAll(dir / "p.wav"), ReadAll(dir / "m.wav"));
  ASSERT_EQ(Cli({"--seed", "5", "--duration", "2", (dir / "p.png").string()}).status, ExitOk);
  EXPECT_NE(ReadAll(dir / "p.wav"), ReadAll(dir / "m.wav"));
}

TEST(CliPictureOptions, UsageErrors) {
  const TempDir dir("picture-usage");
  WriteGreyPng(dir / "a.png", 4, 4, [](int, int) { return 0; });
  const std::string a = (dir / "a.png").string(), wav = (dir / "x.wav").string();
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
    EXPECT_EQ(r.status, ExitUsage) << args[0] << " " << args[1] << ": " << r.err;
  }
}

}  // namespace
}  // namespace tessaro::cli
