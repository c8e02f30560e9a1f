// SPDX-License-Identifier: GPL-3.0-or-later
// --peak: a sound kept below a chosen level, and the clipped samples the
// report counts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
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
using test::JsonNumber;
using test::ReadAll;
using test::TempDir;
using test::WriteGreyPng;

struct FileFigures {
  int peak = 0;
  int clipped = 0;  // at +-32700
};

FileFigures CountOver(const fs::path& wav) {
  const std::vector<uint8_t> bytes = ReadAll(wav);
  FileFigures f;
  for (size_t i = 44; i + 1 < bytes.size(); i += 2) {
    const int v = std::abs(static_cast<int16_t>(bytes[i] | bytes[i + 1] << 8));
    f.peak = std::max(f.peak, v);
    f.clipped += v >= 32700;
  }
  return f;
}

// Sounds that clip at the default settings: text, bars, a busy photo-like
// picture; each with and without --peak -1.
TEST(CliHeadroom, PeakKeepsEverySampleBelowAndTheReportCountsTheClippedOnes) {
  const TempDir dir("headroom");
  WriteGreyPng(dir / "bars.png", 126, 100, [](int x, int) { return x % 8 < 4 ? 255 : 0; });
  WriteGreyPng(dir / "busy.png", 200, 150,
               [](int x, int y) { return static_cast<uint8_t>((x * 37 + y * 11) % 256); });
  struct Case {
    std::string name;
    std::vector<std::string> input;
  };
  const std::vector<Case> cases{
      {"text seed 1", {"--text", "CQ DE N0CALL", "--seed", "1"}},
      {"text seed 2", {"--text", "CQ DE N0CALL", "--seed", "2"}},
      {"bars", {"--seed", "3", (dir / "bars.png").string()}},
      {"busy", {"--seed", "4", (dir / "busy.png").string()}},
  };
  int clippedBefore = 0;
  for (const Case& c : cases) {
    for (const bool peak : {false, true}) {
      std::vector<std::string> args = c.input;
      const fs::path wav = dir / (std::string(peak ? "peak-" : "plain-") + "out.wav");
      for (const std::string& a : {std::string("--json"), std::string("-o"), wav.string()})
        args.push_back(a);
      if (peak) {
        args.push_back("--peak");
        args.push_back("-1");
      }
      const CliRun r = Cli(args);
      ASSERT_EQ(r.status, ExitOk) << c.name << ": " << r.err;
      const FileFigures f = CountOver(wav);
      EXPECT_EQ(JsonNumber(r.out, "clipped"), f.clipped) << c.name;
      EXPECT_EQ(JsonNumber(r.out, "peak"), f.peak) << c.name;
      if (!peak) {
        clippedBefore += f.clipped;
        continue;
      }
      // -1 dBFS is 29204.9: nothing beyond 29204, and a sound lowered lands there.
      EXPECT_LE(f.peak, 29204) << c.name;
      EXPECT_EQ(f.clipped, 0) << c.name;
      EXPECT_LE(JsonNumber(r.out, "peak_dbfs"), -1.0) << c.name;
      if (JsonNumber(r.out, "peak_gain_db") < 0) {
        EXPECT_EQ(f.peak, 29204) << c.name;
      }
    }
  }
  EXPECT_GT(clippedBefore, 0) << "none of the sounds clipped at the default settings";
}

// A sound that stays below the level is the classic sound itself.
TEST(CliHeadroom, ASoundBelowThePeakIsNotChanged) {
  const TempDir dir("headroom-quiet");
  WriteGreyPng(dir / "line.png", 126, 233, [](int x, int) { return x == 60 ? 255 : 0; });
  const std::string picture = (dir / "line.png").string();
  ASSERT_EQ(Cli({"--seed", "7", "--duration", "2", "-o", (dir / "a.wav").string(), picture}).status,
            ExitOk);
  const CliRun r = Cli({"--seed", "7", "--duration", "2", "--peak", "-1", "--report", "-o",
                        (dir / "b.wav").string(), picture});
  ASSERT_EQ(r.status, ExitOk) << r.err;
  EXPECT_EQ(ReadAll(dir / "a.wav"), ReadAll(dir / "b.wav"));
  EXPECT_NE(r.out.find(", kept at or below -1.0 dBFS (not lowered)"), std::string::npos) << r.out;
}

// The canvas measures its sound first and lowers it likewise when it must;
// its report gives the peak and the samples at full scale.
TEST(CliHeadroom, TheCanvasKeepsBelowThePeakToo) {
  const TempDir dir("headroom-canvas");
  // Many carriers lit at once in every slice: a loud sum.
  WriteGreyPng(dir / "p.png", 60, 200, [](int x, int y) { return (x * 3 + y) % 5 ? 255 : 0; });
  auto make = [&](const std::string& name, std::vector<std::string> more) {
    std::vector<std::string> args{"--rate",
                                  "11025",
                                  "--length",
                                  "2",
                                  "--json",
                                  "-o",
                                  (dir / name).string(),
                                  (dir / "p.png").string()};
    args.insert(args.begin(), more.begin(), more.end());
    return Cli(args);
  };
  const CliRun plain = make("plain.wav", {});
  ASSERT_EQ(plain.status, ExitOk) << plain.err;
  const FileFigures before = CountOver(dir / "plain.wav");
  EXPECT_EQ(JsonNumber(plain.out, "clipped"), before.clipped);
  EXPECT_NEAR(JsonNumber(plain.out, "peak_dbfs"), 20 * std::log10(before.peak / 32767.0), 0.01);
  ASSERT_LT(before.peak, 16000) << "the test wants a canvas sound below -6 dBFS";

  const CliRun low = make("low.wav", {"--peak", "-10"});
  ASSERT_EQ(low.status, ExitOk) << low.err;
  const FileFigures after = CountOver(dir / "low.wav");
  EXPECT_LE(after.peak, 10362) << "floor(32768 x 10^(-10/20))";
  EXPECT_GT(after.peak, 10250) << "lowered to the limit, not further";
  EXPECT_LT(JsonNumber(low.out, "peak_gain_db"), 0) << low.out;

  // A sound below the level is the same sound.
  const CliRun high = make("high.wav", {"--peak", "-1"});
  ASSERT_EQ(high.status, ExitOk) << high.err;
  EXPECT_EQ(JsonNumber(high.out, "peak_gain_db"), 0) << high.out;
  EXPECT_EQ(ReadAll(dir / "high.wav"), ReadAll(dir / "plain.wav"));
}

}  // namespace
}  // namespace tessaro::cli
