// SPDX-License-Identifier: GPL-3.0-or-later
// Rig presets from the converter: kept, listed and forgotten in the user's
// presets file; --preset sets the rig (Hamlib's dummy rig behind rigctld)
// and the picture's mirror for the preset's sideband.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/cli/test_pictures.h"
#include "tests/send/rigctld.h"
#include "tools/cli/run.h"

namespace tessaro::cli {
namespace {

namespace fs = std::filesystem;
using test::Cli;
using test::CliRun;
using test::ReadAll;
using test::TempDir;
using test::WriteGreyPng;

// The presets file in a folder of the test's own.
class Presets : public testing::Test {
 protected:
  void SetUp() override {
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) old_ = old;
    setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
  }
  void TearDown() override {
    if (old_)
      setenv("XDG_CONFIG_HOME", old_->c_str(), 1);
    else
      unsetenv("XDG_CONFIG_HOME");
  }
  fs::path File() const { return dir_ / "config" / "tessaro" / "presets"; }

  TempDir dir_{"presets"};
  std::optional<std::string> old_;
};

TEST_F(Presets, AreKeptListedReplacedAndForgotten) {
  CliRun r = Cli({"--presets"});
  ASSERT_EQ(r.status, ExitOk) << r.err;
  EXPECT_EQ(r.out, "") << "no file yet: no presets";

  ASSERT_EQ(Cli({"--save-preset", "20 m SSTV", "--frequency", "14.230M", "--mode", "usb"}).status,
            ExitOk);
  r = Cli({"--save-preset", "40 m", "--frequency", "7171k", "--mode", "LSB"});
  ASSERT_EQ(r.status, ExitOk) << r.err;
  EXPECT_EQ(r.err, "tessaro-cli: preset saved: 40 m: 7.171000 MHz LSB, lower sideband\n");
  ASSERT_EQ(
      Cli({"--save-preset", "20 m SSTV", "--frequency", "14233000", "--mode", "PKTUSB"}).status,
      ExitOk);
  r = Cli({"--presets"});
  EXPECT_EQ(r.out, "20 m SSTV\t14233000\tPKTUSB\tupper\n40 m\t7171000\tLSB\tlower\n");

  ASSERT_EQ(Cli({"--delete-preset", "20 m SSTV"}).status, ExitOk);
  r = Cli({"--delete-preset", "20 m SSTV"});
  EXPECT_EQ(r.status, ExitSomeFailed);
  EXPECT_EQ(r.err, "tessaro-cli: there is no preset \"20 m SSTV\"\n");
  EXPECT_EQ(Cli({"--presets"}).out, "40 m\t7171000\tLSB\tlower\n");

  // Names that would not read back as they were given are refused.
  for (const std::string& name :
       {std::string(" lead"), std::string("tab\there"), std::string(41, 'x')}) {
    r = Cli({"--save-preset", name, "--frequency", "7M", "--mode", "LSB"});
    EXPECT_EQ(r.status, ExitSomeFailed) << name;
  }
  EXPECT_EQ(Cli({"--presets"}).out, "40 m\t7171000\tLSB\tlower\n");

  // A hand-edited file with a bad line is named with its line.
  std::ofstream(File(), std::ios::app) << "14230000 SSB broken\n";
  r = Cli({"--presets"});
  EXPECT_EQ(r.status, ExitSomeFailed);
  EXPECT_NE(r.err.find(File().string() + " line 3: the preset 'broken' has the mode 'SSB'"),
            std::string::npos)
      << r.err;
}

TEST_F(Presets, UsageErrors) {
  WriteGreyPng(dir_ / "a.png", 126, 40, [](int x, int) { return x % 3 ? 200 : 0; });
  const std::string a = (dir_ / "a.png").string();
  ASSERT_EQ(Cli({"--save-preset", "20 m", "--frequency", "14.230M", "--mode", "USB"}).status,
            ExitOk);
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--save-preset", "x", "--frequency", "7M"},
       "--save-preset NAME needs --frequency F and --mode MODE"},
      {{"--presets", a}, "--presets takes no PICTURE"},
      {{"--preset", "nope", a},
       "--preset: there is no preset \"nope\" (tessaro-cli --presets lists them)"},
      {{"--preset", "20 m", "--lsb", a},
       "--lsb mirrors the picture for lower sideband, but the preset 20 m: 14.230000 MHz USB, "
       "upper sideband is not"},
      {{"--preset", "20 m", "--rate", "44100", a},
       "--preset belongs to the classic sound; with the canvas's options ("},
  };
  for (const auto& c : cases) {
    const CliRun r = Cli(c.args);
    EXPECT_EQ(r.status, ExitUsage) << c.message;
    EXPECT_NE(r.err.find("tessaro-cli: " + c.message), std::string::npos) << r.err;
  }
}

// Without XDG_CONFIG_HOME the presets go under the home folder, which is
// never made when it is missing.
TEST_F(Presets, AMissingHomeIsSaidNotMade) {
  unsetenv("XDG_CONFIG_HOME");
  const std::optional<std::string> home =
      std::getenv("HOME") ? std::optional<std::string>(std::getenv("HOME")) : std::nullopt;
  const fs::path gone = dir_ / "gone";
  setenv("HOME", gone.c_str(), 1);
  const CliRun r = Cli({"--save-preset", "20 m", "--frequency", "14.230M", "--mode", "USB"});
  if (home)
    setenv("HOME", home->c_str(), 1);
  else
    unsetenv("HOME");
  EXPECT_NE(r.status, ExitOk);
  EXPECT_NE(r.err.find("the home folder " + gone.string() + " does not exist"), std::string::npos)
      << r.err;
  EXPECT_FALSE(fs::exists(gone));
}

// An LSB preset mirrors the picture as --lsb does and sets the rig before
// keying; a USB one leaves the picture as it is.
TEST_F(Presets, SetTheRigAndTheMirrorForTheirSideband) {
  tessaro::test::Rigctld rig;
  ASSERT_TRUE(rig.running()) << "rigctld (libhamlib-utils) did not start";
  WriteGreyPng(dir_ / "p.png", 126, 40,
               [](int x, int y) { return static_cast<uint8_t>((x * 7 + y * 3) % 256); });
  const std::string p = (dir_ / "p.png").string();
  ASSERT_EQ(Cli({"--save-preset", "40 m", "--frequency", "7171k", "--mode", "LSB"}).status, ExitOk);
  ASSERT_EQ(Cli({"--save-preset", "20 m", "--frequency", "14.230M", "--mode", "USB"}).status,
            ExitOk);
  const std::vector<std::string> common{"--seed", "5", "--duration", "1"};
  auto make = [&](const std::string& wav, std::vector<std::string> more) {
    std::vector<std::string> args = common;
    args.insert(args.end(), more.begin(), more.end());
    args.insert(args.end(), {"-o", (dir_ / wav).string(), p});
    return Cli(args);
  };
  ASSERT_EQ(make("lsb.wav", {"--lsb"}).status, ExitOk);
  ASSERT_EQ(make("usb.wav", {}).status, ExitOk);
  CliRun r = make("preset40.wav", {"--preset", "40 m", "--play", "--rig", "2", "--rig-port",
                                   rig.address(), "--ptt-delay", "0", "--device",
                                   "file:FILE=" + (dir_ / "played.raw").string() + ",FORMAT=raw"});
  ASSERT_EQ(r.status, ExitOk) << r.err;
  // Said before keying, whether it clips or not.
  EXPECT_NE(r.err.find("tessaro-cli: sending " + p + ": peak "), std::string::npos) << r.err;
  EXPECT_EQ(ReadAll(dir_ / "preset40.wav"), ReadAll(dir_ / "lsb.wav"));
  EXPECT_EQ(rig.Frequency(), 7171000);
  EXPECT_EQ(rig.Mode(), "LSB");
  EXPECT_EQ(rig.KeyCount(), 1);
  // Without a rig there is nothing to set: only the mirror follows.
  ASSERT_EQ(make("preset20.wav", {"--preset", "20 m"}).status, ExitOk);
  EXPECT_EQ(ReadAll(dir_ / "preset20.wav"), ReadAll(dir_ / "usb.wav"));
}

}  // namespace
}  // namespace tessaro::cli
