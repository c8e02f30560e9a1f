// SPDX-License-Identifier: GPL-3.0-or-later
// What the converter says when it cannot, or should not, do what it was
// asked: one row per message, each run in a scratch folder of its own.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cli/test_pictures.h"
#include "tools/cli/progress.h"
#include "tools/cli/run.h"

namespace tessaro::cli {
namespace {

namespace fs = std::filesystem;
using test::Cli;
using test::CliRun;
using test::TempDir;
using test::WriteGreyPng;

uint8_t Stripes(int x, int) {
  return x % 8 < 4 ? 0 : 255;
}

// A black disc on a transparent ground: laid over black it is all black.
void WriteBlackDisc(const fs::path& path) {
  constexpr int Side = 40;
  // Every byte starts at zero, so each pixel is black and fully transparent; only pixels strictly
  // within 15 of (20,20) get alpha 255. For example, (20,5) is exactly 15 away and stays
  // transparent.
  std::vector<uint8_t> rgba(Side * Side * 4, 0);
  for (int y = 0; y < Side; ++y)
    for (int x = 0; x < Side; ++x)
      if ((x - 20) * (x - 20) + (y - 20) * (y - 20) < 15 * 15) rgba[(y * Side + x) * 4 + 3] = 255;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = Side;
  image.height = Side;
  image.format = PNG_FORMAT_RGBA;
  ASSERT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr));
}

// A folder that takes no new file, even from root (who passes permissions).
fs::path UnwritableFolder(const TempDir& dir) {
  const fs::path folder = dir / "locked";
  fs::create_directories(folder);
  // Owner read and execute only: no write bit, so no file can be created inside.
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
  // access() checks writability as the running user sees it, so it succeeds when permissions are
  // bypassed. The case then falls back to /sys, which it counts on taking no new file.
  if (access(folder.c_str(), W_OK) == 0) return "/sys";
  return folder;
}

struct MessageCase {
  std::string name;
  // Makes the files of the case in `dir` and returns the arguments.
  std::function<std::vector<std::string>(const TempDir& dir)> setUp;
  // The exit code expected from the run, compared with the ExitOk, ExitUsage and ExitSomeFailed
  // constants.
  int status;
  std::vector<std::string> said;     // each in the error stream
  std::vector<std::string> notSaid;  // none of these
  std::vector<std::string> made;     // files in dir after the run
  std::vector<std::string> notMade;  // files not in dir after the run
};

std::string P(const TempDir& dir, const std::string& name) {
  return (dir / name).string();
}

std::vector<MessageCase> Cases() {
  // Each setUp that needs the striped picture captures this lambda by value and calls it on its
  // own folder.
  auto picture = [](const TempDir& dir) { WriteGreyPng(dir / "a.png", 40, 40, Stripes); };
  return {
      {"MissingOutputFolder",
       [=](const TempDir& d) {
         picture(d);
         // The output names a subfolder that is never created, so the converter cannot write into
         // it.
         return std::vector<std::string>{"-o", P(d, "missing/out.wav"), P(d, "a.png")};
       },
       ExitSomeFailed,
       {"cannot write ", "missing/out.wav: there is no folder ", "nothing was converted"},
       {},
       {},
       {"a.wav", "missing"}},
      {"OutputFolderTakesNoFile",
       [=](const TempDir& d) {
         picture(d);
         return std::vector<std::string>{"-o", (UnwritableFolder(d) / "out.wav").string(),
                                         P(d, "a.png")};
       },
       ExitSomeFailed,
       {"out.wav: the folder ", "takes no new file", "nothing was converted"},
       {".tmp"},
       {},
       {"a.wav"}},
      {"SpectrogramFolderTakesNoFile",
       [=](const TempDir& d) {
         picture(d);
         return std::vector<std::string>{"--spectrogram", (UnwritableFolder(d) / "wf.png").string(),
                                         P(d, "a.png")};
       },
       ExitSomeFailed,
       {"wf.png: the folder ", "takes no new file", "nothing was converted"},
       {},
       {},
       {"a.wav"}},
      {"SpectrogramNotNamedPng",
       [=](const TempDir& d) {
         picture(d);
         return std::vector<std::string>{"--spectrogram", P(d, "wf.jpg"), P(d, "a.png")};
       },
       ExitUsage,
       {"wf.jpg: the spectrogram is a PNG picture; give a name ending in .png"},
       {},
       {},
       {"a.wav", "wf.jpg"}},
      {"WaveNotNamedWavIsWrittenWithAWarning",
       [=](const TempDir& d) {
         picture(d);
         return std::vector<std::string>{"-o", P(d, "out.mp3"), P(d, "a.png")};
       },
       ExitOk,
       {"warning: ", "out.mp3 is written as a WAV file, but its name does not end in .wav"},
       {},
       {"out.mp3"},
       {}},
      {"PngNamedJpg",
       [=](const TempDir& d) {
         picture(d);
         // The bytes are still a PNG; only the name now ends in .jpg.
         fs::rename(d / "a.png", d / "a.jpg");
         return std::vector<std::string>{P(d, "a.jpg")};
       },
       ExitSomeFailed,
       {"a.jpg: This file is a PNG picture, but its name ends in .jpg ("},
       {},
       {},
       {"a.wav"}},
      {"PngNamedTxt",
       [=](const TempDir& d) {
         picture(d);
         // The error names the last suffix exactly as given, upper case included, not the .png
         // before it.
         fs::rename(d / "a.png", d / "a.png.TXT");
         return std::vector<std::string>{P(d, "a.png.TXT")};
       },
       ExitSomeFailed,
       {"This file is a PNG picture, but its name ends in .TXT (Unsupported file format: TXT)"},
       {},
       {},
       {}},
      {"DamagedPngSaysOnlyWhatItsReaderSays",
       [](const TempDir& d) {
         // The eight-byte PNG signature followed by text: the file is recognised as a PNG but
         // cannot be decoded. The message may carry only the reader's own words.
         std::ofstream(d / "b.png") << "\x89PNG\r\n\x1a\n and nothing more";
         return std::vector<std::string>{P(d, "b.png")};
       },
       ExitSomeFailed,
       {"b.png: "},
       {"This file is"},
       {},
       {"b.wav"}},
      {"MissingFileBeforeItsFormat",
       [](const TempDir& d) { return std::vector<std::string>{P(d, "x.png.txt")}; },
       ExitSomeFailed,
       {"x.png.txt: No such file: "},
       {"Unsupported"},
       {},
       {}},
      {"FlatPictureSaysHowToConvertAnyway",
       [](const TempDir& d) {
         WriteGreyPng(d / "flat.png", 20, 20, [](int, int) { return 200; });
         return std::vector<std::string>{P(d, "flat.png")};
       },
       ExitSomeFailed,
       {"flat.png: levels not ready: contrast spread 0", "; --force converts it anyway"},
       {"transparent"},
       {},
       {"flat.wav"}},
      {"TransparencyMadeItFlat",
       [](const TempDir& d) {
         WriteBlackDisc(d / "disc.png");
         return std::vector<std::string>{P(d, "disc.png")};
       },
       ExitSomeFailed,
       {"disc.png: levels not ready: ",
        "; its transparent parts are laid over black (--background white, or #rrggbb, lays them "
        "over another colour); --force converts it anyway"},
       {},
       {},
       {"disc.wav"}},
      {"TransparencyOverTheBackgroundAsked",
       [](const TempDir& d) {
         WriteBlackDisc(d / "disc.png");
         return std::vector<std::string>{"--background", "white", P(d, "disc.png")};
       },
       ExitOk,
       {},
       {"levels not ready"},
       {"disc.wav"},
       {}},
  };
}

class Messages : public ::testing::TestWithParam<MessageCase> {};

TEST_P(Messages, SaysWhatWentWrongAndConvertsOnlyWhatItShould) {
  const MessageCase& c = GetParam();
  const TempDir dir("messages-" + c.name);
  std::vector<std::string> args = c.setUp(dir);
  // Prepended, so a case's own options come later on the command line.
  args.insert(args.begin(), {"--duration", "1", "--seed", "1"});
  const CliRun r = Cli(args);
  EXPECT_EQ(r.status, c.status) << r.err;
  for (const std::string& text : c.said) EXPECT_NE(r.err.find(text), std::string::npos) << r.err;
  for (const std::string& text : c.notSaid) EXPECT_EQ(r.err.find(text), std::string::npos) << r.err;
  for (const std::string& file : c.made) EXPECT_TRUE(fs::exists(dir / file)) << file;
  for (const std::string& file : c.notMade) EXPECT_FALSE(fs::exists(dir / file)) << file;
  // Searches the whole tree, including the locked folder when it exists.
  for (const auto& e : fs::recursive_directory_iterator(dir.path()))
    EXPECT_NE(e.path().extension(), ".tmp") << e.path();
  // Passing error_code keeps this from throwing in cases that never made a locked folder. Without
  // restoring the write bit, TempDir could not remove its contents.
  std::error_code ec;  // so that the folder can be removed
  fs::permissions(dir / "locked", fs::perms::owner_all, fs::perm_options::replace, ec);
}

// Each case's name becomes its test name, so names must be unique and contain only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Converter, Messages, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

// An icon's transparent pixels take the --background colour when one is
// given; without it they keep the icon rule's magenta.
TEST(IconBackground, TheOptionReachesIconsToo) {
  const TempDir dir("icon-background");
  // TESSARO_FIXTURES is the fixture root the build defines.
  fs::copy_file(fs::path(TESSARO_FIXTURES) / "ico" / "icons.ico", dir / "icons.ico");
  auto sound = [&](std::vector<std::string> extra) {
    std::vector<std::string> args{"--duration", "1",  "--seed",         "1",
                                  "--force",    "-o", P(dir, "out.wav")};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(P(dir, "icons.ico"));
    const CliRun r = Cli(args);
    EXPECT_EQ(r.status, ExitOk) << r.err;
    return test::ReadAll(dir / "out.wav");
  };
  const auto byRule = sound({});
  // Asking for the icon rule's own magenta gives byte-for-byte the same file as giving no
  // background.
  EXPECT_EQ(sound({"--background", "#ff00ff"}), byRule);
  EXPECT_NE(sound({"--background", "black"}), byRule);
  EXPECT_NE(sound({"--background", "white"}), byRule);
}

// What a terminal shows after the bar has drawn `text`: each carriage
// return starts the line again, each character replaces the one under it.
std::string Screen(const std::string& text) {
  // Models one terminal line. For example, "abc\rX" yields "Xbc": the carriage return moves back
  // to the start, and X replaces only the a.
  std::string line;
  size_t at = 0;
  for (char c : text) {
    if (c == '\r') {
      at = 0;
      continue;
    }
    if (at < line.size())
      line[at] = c;
    else
      line += c;
    ++at;
  }
  return line;
}

TEST(ProgressBar, FitsTheTerminalAndWritesNoEscapesForADumbOne) {
  const std::string name = "/home/op/pictures/a-very-long-folder-name/and-a-long-picture-name.png";
  for (const int columns : {10, 20, 40, 60, 80, 200}) {
    for (const bool escapes : {false, true}) {
      std::ostringstream err;
      ProgressBar bar(err, Terminal{true, columns, escapes});
      bar.Start(name, 233);
      std::string last;
      // RowFinished takes the row just finished, counting down from 232 to 0. The row number 233 -
      // q is then the count of rows done, so the last Line drawn is for 233 of 233.
      for (int q = 232; q >= 0; --q) {
        bar.RowFinished(q);
        // Every state of the line fits, never wrapping into a second one.
        last = ProgressBar::Line(name, 233 - q, 233, columns);
        // Strictly shorter than the width, so the cursor never reaches the last column and wraps.
        EXPECT_LT(last.size(), static_cast<size_t>(columns)) << columns << ": " << last;
      }
      const std::string drawn = err.str();
      EXPECT_EQ(drawn.find('\n'), std::string::npos);
      // Escape sequences appear exactly when the terminal says it supports them.
      EXPECT_EQ(drawn.find('\033') != std::string::npos, escapes) << columns;
      if (!escapes) {
        // Without escapes, the final visible line must equal the last line the bar computes.
        EXPECT_EQ(Screen(drawn), last) << columns;
      }
      if (columns >= 60) {
        EXPECT_NE(last.find("100%"), std::string::npos) << last;
        // A long name loses its start: the picture's own name stays.
        EXPECT_EQ(last.find("...") == 0, columns < 100) << last;
        EXPECT_NE(last.find("picture-name.png ["), std::string::npos) << last;
      }
      bar.Clear();
      if (!escapes) {
        // With no escapes, Clear must blank the line by overwriting it with spaces.
        EXPECT_EQ(Screen(err.str()).find_first_not_of(' '), std::string::npos);
      }
    }
  }
  // A short name is kept whole.
  EXPECT_EQ(ProgressBar::Line("a.png", 0, 10, 80).substr(0, 7), "a.png [");
  // No terminal, no bar.
  std::ostringstream quiet;
  // Not a terminal: none of the calls below may write anything.
  ProgressBar none(quiet, Terminal{false, 80, true});
  none.Start(name, 10);
  none.RowFinished(0);
  none.Clear();
  EXPECT_TRUE(quiet.str().empty());
}

}  // namespace
}  // namespace tessaro::cli
