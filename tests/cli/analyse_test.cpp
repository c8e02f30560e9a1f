// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <png.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/cli/test_pictures.h"
#include "tests/waterfall/recordings.h"
#include "tools/cli/run.h"

namespace tessaro::cli {
namespace {

using test::Cli;
using test::TempDir;

// The width and height a PNG file says it has.
std::pair<int, int> PngSize(const std::filesystem::path& path) {
  const std::vector<uint8_t> bytes = test::ReadAll(path);
  if (bytes.size() < 24) return {0, 0};
  const auto be = [&](size_t at) {
    return bytes[at] << 24 | bytes[at + 1] << 16 | bytes[at + 2] << 8 | bytes[at + 3];
  };
  return {be(16), be(20)};
}

TEST(CliAnalyse, UsageErrorsExitWithTwo) {
  const TempDir dir("analyse-usage");
  const std::string rec = (dir / "r.wav").string();
  tessaro::test::WriteRecording(rec, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, 8000,
                                [](int64_t, int) { return 0.0; });
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  const Case cases[] = {
      {{"--analyse", rec, "--size", "10by20"}, "--size: '10by20' is not WIDTHxHEIGHT"},
      {{"--analyse", rec, "--scale", "mel"}, "--scale: 'mel' is not linear or log"},
      {{"--analyse", rec, "--layout", "x"}, "not waterfall or spectrogram"},
      {{"--analyse", rec, "--range", "-10..-90"}, "not FLOOR..PEAK"},
      {{"--analyse", rec, "--from", "1:xx"}, "--from: '1:xx' is not a time"},
      {{"--analyse", rec, "--center", "1500"}, "--center is for --recover"},
      {{"--recover", rec, "--size", "10x10"}, "--size is for --analyse"},
      {{"--recover", rec, "--center", "1234"}, "--center: '1234' is not one of 1300..1700"},
      {{"--analyse", rec, "-o", "x.jpg"}, "give a name ending in .png"},
      {{"--analyse", rec, "--recover", rec}, "give one recording"},
      {{"--analyse", rec, "-o", rec}, ""},
      {{"--analyse", rec, "extra.wav"}, "'extra.wav': give the recording with"},
      {{"--analyse", rec, "--channels", "each", "-o", "-"}, "give -o a file name"},
  };
  for (const Case& c : cases) {
    const auto r = Cli(c.args);
    EXPECT_EQ(r.status, ExitUsage) << c.args.back() << ": " << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
  // A recording that cannot be read fails the run, with the reason.
  const auto missing = Cli({"--analyse", (dir / "none.wav").string()});
  EXPECT_EQ(missing.status, ExitSomeFailed);
  EXPECT_NE(missing.err.find("cannot read the sound file"), std::string::npos) << missing.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "none.png"));
  // An empty one says so.
  const std::string empty = (dir / "empty.wav").string();
  tessaro::test::WriteRecording(empty, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, 0,
                                [](int64_t, int) { return 0.0; });
  const auto nothing = Cli({"--analyse", empty});
  EXPECT_EQ(nothing.status, ExitSomeFailed);
  EXPECT_NE(nothing.err.find("the recording holds no sound"), std::string::npos) << nothing.err;
  // Nor is a long one looked through whole for a picture.
  const std::string longer = (dir / "long.wav").string();
  tessaro::test::WriteRecording(longer, SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 8000, 1, 8000 * 200,
                                [](int64_t, int) { return 0.0; });
  // A span backwards or past the end is said as --analyse says it.
  for (const auto& span :
       std::vector<std::vector<std::string>>{{"--from", "0.8", "--to", "0.4"}, {"--from", "2"}}) {
    std::vector<std::string> args{"--recover", rec};
    args.insert(args.end(), span.begin(), span.end());
    const auto r = Cli(args);
    EXPECT_EQ(r.status, ExitSomeFailed);
    EXPECT_NE(r.err.find("s is not inside this recording's 0..1 s"), std::string::npos) << r.err;
  }
  const auto tooLong = Cli({"--recover", longer});
  EXPECT_EQ(tooLong.status, ExitSomeFailed);
  EXPECT_NE(tooLong.err.find("it is 200 s long, and a picture is looked for in 180 s at most: "
                             "give the stretch that holds it with --from and --to"),
            std::string::npos)
      << tooLong.err;
}

// The picture goes beside the recording unless -o; --bare keeps the size
// asked; a stereo recording with --channels each gives a picture a side.
TEST(CliAnalyse, PicturesWhereAndHowBigAsked) {
  const TempDir dir("analyse-out");
  const std::string rec = (dir / "st.flac").string();
  tessaro::test::WriteRecording(
      rec, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 22050, 2, 22050 * 3,
      [](int64_t i, int c) { return 0.4 * tessaro::test::Sine(c ? 3000 : 800, i, 22050); });
  auto r = Cli({"--analyse", rec});
  ASSERT_EQ(r.status, ExitOk) << r.err;
  EXPECT_NE(r.out.find("st.png"), std::string::npos) << r.out;
  EXPECT_GT(PngSize(dir / "st.png").first, 0);
  r = Cli({"--analyse", rec, "--bare", "--size", "320x200", "-o", (dir / "b.png").string(),
           "--channels", "each", "--palette", "grey", "--scale", "log", "--layout", "spectrogram"});
  ASSERT_EQ(r.status, ExitOk) << r.err;
  EXPECT_EQ(PngSize(dir / "b-left.png"), (std::pair{320, 200}));
  EXPECT_EQ(PngSize(dir / "b-right.png"), (std::pair{320, 200}));
  r = Cli({"--analyse", rec, "--size", "320x200", "-o", (dir / "axes.png").string()});
  ASSERT_EQ(r.status, ExitOk) << r.err;
  EXPECT_GT(PngSize(dir / "axes.png").first, 320);
}

// "-o -" puts the picture alone on standard output (the report once
// followed it there, after the PNG's end); a folder that is not there is
// said before the recording is read, without the recording's name.
TEST(CliAnalyse, StandardOutputAndAMissingFolder) {
  const TempDir dir("analyse-stdout");
  const std::string rec = (dir / "r.wav").string();
  tessaro::test::WriteRecording(
      rec, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, 8000,
      [](int64_t i, int) { return 0.3 * tessaro::test::Sine(900, i, 8000); });
  const std::string command = std::string(TESSARO_BIN_DIR) + "/tessaro-cli --analyse " + rec +
                              " -o - > " + (dir / "piped.png").string() + " 2> " +
                              (dir / "said").string();
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::vector<uint8_t> piped = test::ReadAll(dir / "piped.png");
  const std::string iend = "IEND";
  ASSERT_GT(piped.size(), 12u);
  EXPECT_TRUE(std::equal(iend.begin(), iend.end(), piped.end() - 8)) << "not the PNG's end";
  const std::vector<uint8_t> said = test::ReadAll(dir / "said");
  EXPECT_NE(std::string(said.begin(), said.end()).find(" -> -: "), std::string::npos);

  for (const char* mode : {"--analyse", "--recover"}) {
    const std::string to = (dir / "none" / "p.png").string();
    const auto r = Cli({mode, rec, "-o", to});
    EXPECT_EQ(r.status, ExitSomeFailed);
    EXPECT_EQ(r.err, "tessaro-cli: cannot write " + to + ": there is no folder " +
                         (dir / "none").string() + "\n");
  }
}

// Grey levels of a PNG file, rows top first.
std::vector<uint8_t> GreyOf(const std::filesystem::path& path, int& width, int& height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  image.format = PNG_FORMAT_GRAY;
  width = static_cast<int>(image.width);
  height = static_cast<int>(image.height);
  std::vector<uint8_t> grey(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, grey.data(), 0, nullptr)) return {};
  return grey;
}

// The converter's own sound comes back as its picture, one pixel a carrier
// and a row; --lsb mirrors it back as the sender's --lsb mirrored it.
TEST(CliAnalyse, RecoversItsOwnSound) {
  const TempDir dir("recover");
  const auto level = [](int x, int y) {
    return static_cast<uint8_t>(
        std::clamp(60 + x + static_cast<int>(50 * std::sin(y * 0.4 + x * 0.3)), 0, 255));
  };
  test::WriteGreyPng(dir / "p.png", 126, 233, level);
  auto r = Cli({"--seed", "4", "--duration", "30", "-o", (dir / "p.wav").string(),
                (dir / "p.png").string()});
  ASSERT_EQ(r.status, ExitOk) << r.err;
  r = Cli({"--recover", (dir / "p.wav").string(), "--duration", "30", "-o",
           (dir / "back.png").string()});
  ASSERT_EQ(r.status, ExitOk) << r.err;
  EXPECT_NE(r.out.find("126 carriers x 233 rows"), std::string::npos) << r.out;
  r = Cli({"--recover", (dir / "p.wav").string(), "--duration", "30", "--lsb", "-o",
           (dir / "lsb.png").string()});
  ASSERT_EQ(r.status, ExitOk) << r.err;
  int w = 0, h = 0, lw = 0, lh = 0;
  const std::vector<uint8_t> back = GreyOf(dir / "back.png", w, h);
  const std::vector<uint8_t> lsb = GreyOf(dir / "lsb.png", lw, lh);
  ASSERT_EQ(w, 126);
  ASSERT_EQ(h, 233);
  ASSERT_EQ(lw, 126);
  // Darker on the left, as the picture is; mirrored with --lsb.
  EXPECT_LT(back[100 * w + 5], back[100 * w + 120]);
  for (int x = 0; x < w; ++x) EXPECT_EQ(lsb[100 * w + x], back[100 * w + w - 1 - x]);
}

// Rows whose crossfades hardly show (a picture of slow changes, rows an
// eighth of a second long) are not given as found: the user is told they
// are a guess and how to give them.
TEST(CliAnalyse, SaysWhenTheRowsAreAGuess) {
  const TempDir dir("recover-guess");
  test::WriteGreyPng(dir / "p.png", 126, 40, [](int x, int y) {
    return static_cast<uint8_t>(std::clamp(
        static_cast<int>(60 + x + 40 * std::sin(y * 0.05) + 25 * std::sin(x * 0.9 + y * 0.37)), 0,
        255));
  });
  auto r = Cli(
      {"--seed", "1", "--duration", "5", "-o", (dir / "p.wav").string(), (dir / "p.png").string()});
  ASSERT_EQ(r.status, ExitOk) << r.err;
  r = Cli({"--recover", (dir / "p.wav").string(), "-o", (dir / "back.png").string()});
  ASSERT_EQ(r.status, ExitOk) << r.err;
  EXPECT_TRUE(r.out.find("x 40 rows") != std::string::npos ||
              r.err.find("rows are a guess") != std::string::npos)
      << r.out << r.err;
  r = Cli({"--recover", (dir / "p.wav").string(), "--duration", "5", "--rows", "40", "-o",
           (dir / "back.png").string()});
  ASSERT_EQ(r.status, ExitOk) << r.err;
  EXPECT_NE(r.out.find("126 carriers x 40 rows"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "");
}

// The canvas's round trip: a picture made on a log axis (grey as decibels)
// and analysed back on the same axis gives the picture back. Measured
// 0.977; a mean over each pixel's bins in place of its strongest dims the
// high rows by their width (0.939).
TEST(CliAnalyse, TheCanvasComesBackOnItsLogAxis) {
  const TempDir dir("canvas-back");
  const int width = 64, height = 48;
  const auto level = [](int x, int y) {
    double v = 40 + 150.0 * x / 64 + 30 * std::sin(y * 0.2) + 20 * std::sin(x * 0.7 + y * 0.5);
    if ((x - 40) * (x - 40) + (y - 18) * (y - 18) < 100) v = 250;
    if (x > 10 && x < 20 && y > 28) v = 5;
    return static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
  };
  test::WriteGreyPng(dir / "p.png", width, height, level);
  auto r = Cli({"--rate", "16000", "--low", "200", "--high", "6000", "--scale", "log", "--length",
                "4", "--db", "60", "-o", (dir / "p.wav").string(), (dir / "p.png").string()});
  ASSERT_EQ(r.status, ExitOk) << r.err;
  r = Cli({"--analyse", (dir / "p.wav").string(), "--layout", "spectrogram", "--scale", "log",
           "--low", "200", "--high", "6000", "--size", "64x48", "--bare", "--palette", "grey", "-o",
           (dir / "back.png").string()});
  ASSERT_EQ(r.status, ExitOk) << r.err;
  int w = 0, h = 0;
  const std::vector<uint8_t> back = GreyOf(dir / "back.png", w, h);
  ASSERT_EQ(w, width);
  ASSERT_EQ(h, height);
  double mp = 0, mb = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) mp += level(x, y), mb += back[y * width + x];
  mp /= width * height;
  mb /= width * height;
  double pb = 0, pp = 0, bb = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const double p = level(x, y) - mp, b = back[y * width + x] - mb;
      pb += p * b;
      pp += p * p;
      bb += b * b;
    }
  const double correlation = pb / std::sqrt(pp * bb);
  EXPECT_GE(correlation, 0.95);
  RecordProperty("correlation", std::to_string(correlation));
}

}  // namespace
}  // namespace tessaro::cli
