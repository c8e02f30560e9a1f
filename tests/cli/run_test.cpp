// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/params.h"
#include "core/random.h"
#include "core/synthesis.h"
#include "send/cwid.h"
#include "tests/cli/test_pictures.h"
#include "tests/support/morse.h"
#include "tests/support/sound.h"
#include "tools/cli/output.h"
#include "tools/cli/report.h"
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

// The two numbers of "key":[a,b].
std::pair<double, double> JsonPair(const std::string& json, const std::string& key) {
  const size_t at = json.find("\"" + key + "\":[");
  if (at == std::string::npos) {
    ADD_FAILURE() << key << " missing in " << json;
    return {NAN, NAN};
  }
  char* end = nullptr;
  const double first = std::strtod(json.c_str() + at + key.size() + 4, &end);
  return {first, std::strtod(end + 1, nullptr)};
}

// 126 x 233 fits 126 carriers (the default band) exactly, so every pixel is
// one raster cell. Black and white give the automatic levels 100 / 127, which
// keep 0 and 255 as they are.
uint8_t Pattern(int x, int y) {
  return ((x / 9 + y / 13) % 3 == 0) ? 255 : 0;
}

TEST(Cli, UsageErrorsExitWithTwo) {
  const TempDir dir("usage");
  WriteGreyPng(dir / "a.png", 4, 4, Pattern);
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--duration", "0", (dir / "a.png").string()},
           {"-o", (dir / "one.wav").string(), (dir / "a.png").string(), (dir / "a.png").string()},
           {"-o", (dir / "missing/").string(), (dir / "a.png").string()},
       }) {
    const CliRun r = Cli(args);
    EXPECT_EQ(r.status, ExitUsage) << r.err;
    EXPECT_NE(r.err.find("Try 'tessaro-cli --help'"), std::string::npos) << r.err;
  }
  EXPECT_FALSE(fs::exists(dir / "a.wav"));
  const CliRun help = Cli({"--help"});
  EXPECT_EQ(help.status, ExitOk);
  EXPECT_NE(help.out.find("Usage: tessaro-cli"), std::string::npos);
}

TEST(Cli, ABadFileFailsAloneAndTheOthersAreWritten) {
  const TempDir dir("batch");
  WriteGreyPng(dir / "first.png", 126, 233, Pattern);
  WriteGreyPng(dir / "third.v2.png", 60, 40, Pattern);
  { std::ofstream(dir / "broken.png") << "\x89PNG this is not a picture"; }
  WriteGreyPng(dir / "flat.png", 20, 20, [](int, int) { return 200; });
  WriteGreyPng(dir / "thin.png", 300, 1, Pattern);   // fits 126 x 0
  WriteGreyPng(dir / "narrow.png", 1, 50, Pattern);  // the window does not fit it
  const CliRun r =
      Cli({"--duration", "1", (dir / "first.png").string(), (dir / "broken.png").string(),
           (dir / "missing.png").string(), (dir / "flat.png").string(), (dir / "thin.png").string(),
           (dir / "narrow.png").string(), (dir / "third.v2.png").string()});
  EXPECT_EQ(r.status, ExitSomeFailed);
  EXPECT_TRUE(fs::exists(dir / "first.wav"));
  EXPECT_TRUE(fs::exists(dir / "third.v2.wav"));
  EXPECT_FALSE(fs::exists(dir / "broken.wav"));
  EXPECT_FALSE(fs::exists(dir / "missing.wav"));
  EXPECT_FALSE(fs::exists(dir / "flat.wav"));
  // Each failure names its file; nothing but the sounds is left behind.
  EXPECT_NE(r.err.find("broken.png: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("missing.png: "), std::string::npos) << r.err;
  // A uniform 200 gets contrast 100 and brightness 55: every level is 128.
  EXPECT_NE(r.err.find("flat.png: levels not ready: contrast spread 0 (needs more than 220; "
                       "extremes 128..128)"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("thin.png: the picture (300 x 1) fits 126 x 0 pixels at 126 carriers"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("narrow.png: the picture is 1 pixel wide"), std::string::npos) << r.err;
  int files = 0;
  for (const auto& e : fs::directory_iterator(dir.path())) files += e.path().extension() == ".wav";
  EXPECT_EQ(files, 2);
  for (const auto& e : fs::directory_iterator(dir.path()))
    EXPECT_NE(e.path().extension(), ".tmp") << e.path();

  // --force converts the flat picture all the same.
  const CliRun forced = Cli({"--duration", "1", "--force", (dir / "flat.png").string()});
  EXPECT_EQ(forced.status, ExitOk) << forced.err;
  EXPECT_TRUE(fs::exists(dir / "flat.wav"));
  EXPECT_NE(forced.err.find("converted although levels not ready"), std::string::npos);
}

TEST(Cli, OutputPlaces) {
  const TempDir dir("places");
  fs::create_directories(dir / "out");
  WriteGreyPng(dir / "a.png", 30, 30, Pattern);
  WriteGreyPng(dir / "b.1.png", 30, 30, Pattern);
  EXPECT_EQ(Cli({"--duration", "1", "-o", (dir / "out").string(), (dir / "a.png").string(),
                 (dir / "b.1.png").string()})
                .status,
            ExitOk);
  EXPECT_TRUE(fs::exists(dir / "out/a.wav"));
  EXPECT_TRUE(fs::exists(dir / "out/b.1.wav"));
  EXPECT_EQ(
      Cli({"--duration", "1", "-o", (dir / "song").string(), (dir / "a.png").string()}).status,
      ExitOk);
  EXPECT_TRUE(fs::exists(dir / "song"));  // a name given is used as given
}

// Every file in a folder and its bytes.
std::map<std::string, std::vector<uint8_t>> Contents(const fs::path& dir) {
  std::map<std::string, std::vector<uint8_t>> files;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (!e.is_directory()) files[e.path().lexically_relative(dir).string()] = ReadAll(e.path());
  return files;
}

// An output name that is an input or another output of the run, by name or
// through a link, stops the run before anything is read or written.
TEST(Cli, OutputNamesThatClashAreRefusedBeforeAnythingIsWritten) {
  const TempDir dir("clash");
  const auto at = [&](const std::string& name) { return (dir / name).string(); };
  fs::create_directories(dir / "out");
  fs::create_directories(dir / "sub");
  for (const char* name : {"p.png", "cat.png", "w-cat.png", "sub/p.png"})
    WriteGreyPng(dir / name, 30, 30, Pattern);
  fs::create_hard_link(dir / "p.png", dir / "hard.wav");
  fs::create_symlink(dir / "p.png", dir / "link.png");
  const auto before = Contents(dir.path());

  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"-o", at("out/x.wav"), "--spectrogram", at("out/x.wav"), at("p.png")},
       "the WAV file of " + at("p.png") + " (" + at("out/x.wav") + ") and the spectrogram of " +
           at("p.png") + " (" + at("out/x.wav") + ") are the same file"},
      // w-cat.png would be overwritten with cat.png's spectrogram, then read.
      {{"-o", at("out/"), "--spectrogram", at("w.png"), at("cat.png"), at("w-cat.png")},
       "the spectrogram of " + at("cat.png") + " (" + at("w-cat.png") +
           ") would replace the picture " + at("w-cat.png")},
      {{"--spectrogram", at("./cat.png"), at("cat.png")},
       "(" + at("./cat.png") + ") would replace the picture " + at("cat.png")},
      {{"-o", at("p.png"), at("p.png")}, ") would replace the picture " + at("p.png")},
      {{"-o", at("hard.wav"), at("p.png")},
       "(" + at("hard.wav") + ") would replace the picture " + at("p.png")},
      {{"--spectrogram", at("link.png"), at("p.png")},
       "(" + at("link.png") + ") would replace the picture " + at("p.png")},
      {{at("p.png"), at("p.png")}, "are the same file"},
      {{"-o", at("out"), at("p.png"), at("sub/p.png")},
       "the WAV file of " + at("p.png") + " (" + at("out") + "/p.wav) and the WAV file of " +
           at("sub/p.png") + " (" + at("out") + "/p.wav) are the same file"},
      // A sending's device that writes into a file: by name, by place in
      // tee's arguments (quoted, through a link) and through a hard link.
      {{"--play", "--device", "file:FILE=" + at("p.png"), at("p.png")},
       "the sound device file:FILE=" + at("p.png") + " (" + at("p.png") +
           ") would replace the picture " + at("p.png")},
      {{"--play", "--device", "tee:default,'" + at("link.png") + "',raw", at("p.png")},
       "(" + at("link.png") + ") would replace the picture " + at("p.png")},
      {{"--play", "--device", "file:\"" + at("hard.wav") + "\"", at("p.png")},
       "(" + at("hard.wav") + ") would replace the picture " + at("p.png")},
      {{"--play", "--device", "file:FORMAT=raw,FILE=" + at("out/x.wav"), "-o", at("out/x.wav"),
        at("p.png")},
       "(" + at("out/x.wav") + ") are the same file"},
      // One picture's spectrogram is another's WAV file.
      {{"-o", at("out"), "--spectrogram", at("out/w.wav"), at("cat.png"), at("w-cat.png")},
       "the spectrogram of " + at("cat.png") + " (" + at("out/w-cat.wav") +
           ") and the WAV file of " + at("w-cat.png") + " (" + at("out") +
           "/w-cat.wav) are the same file"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--duration", "1", "--force"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const CliRun r = Cli(args);
    EXPECT_EQ(r.status, ExitUsage) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("nothing was converted"), std::string::npos) << r.err;
    EXPECT_EQ(Contents(dir.path()), before) << r.err;
  }
  // Only real clashes: pictures of the same stem into separate folders are fine.
  const CliRun apart = Cli({"--duration", "1", at("p.png"), at("sub/p.png")});
  EXPECT_EQ(apart.status, ExitOk) << apart.err;
}

TEST(Cli, NamesMadeFromThePicture) {
  EXPECT_EQ(WithStemInserted("out/w.png", "a.b"), "out/w-a.b.png");
  EXPECT_EQ(WithStemInserted("out.d/w", "cat"), "out.d/w-cat");
}

// '\' and ':' are ordinary name characters here: the WAV file is named after
// the whole picture name, and a file named after its last part is left alone.
TEST(Cli, BackslashesAndColonsStayInTheWaveName) {
  const TempDir dir("namechars");
  const struct {
    const char* picture;
    const char* wave;
    const char* bystander;
  } cases[] = {
      {"12:30:45.png", "12:30:45.wav", "45.wav"},
      {"my\\photo.png", "my\\photo.wav", "photo.wav"},
      {"C:\\pics\\cat.png", "C:\\pics\\cat.wav", "cat.wav"},
  };
  for (const auto& c : cases) {
    WriteGreyPng(dir / c.picture, 30, 30, Pattern);
    { std::ofstream(dir / c.bystander) << "precious"; }
    const CliRun r = Cli({"--duration", "1", "--force", (dir / c.picture).string()});
    EXPECT_EQ(r.status, ExitOk) << r.err;
    EXPECT_TRUE(fs::exists(dir / c.wave)) << c.picture;
    EXPECT_EQ(ReadAll(dir / c.bystander).size(), 8u) << c.picture << " replaced " << c.bystander;
  }
}

// The WAV's samples are those of the synthesis driven as the window drives it
// with UniformSource(seed), and the same seed gives the same file.
TEST(Cli, SeedRepeatsTheSoundOfTheCoreSynthesis) {
  const TempDir dir("seed");
  WriteGreyPng(dir / "p.png", 126, 233, Pattern);
  const std::vector<std::string> args = {"--seed", "4711", "--duration", "2",
                                         (dir / "p.png").string()};
  ASSERT_EQ(Cli(args).status, ExitOk);
  const std::vector<uint8_t> first = ReadAll(dir / "p.wav");
  ASSERT_EQ(Cli(args).status, ExitOk);
  EXPECT_EQ(ReadAll(dir / "p.wav"), first);
  const CliRun other = Cli({"--seed", "4712", "--duration", "2", "-o", (dir / "q.wav").string(),
                            (dir / "p.png").string()});
  ASSERT_EQ(other.status, ExitOk);
  EXPECT_NE(ReadAll(dir / "q.wav"), first);

  ConversionParameters p;
  p.Duration = 2;
  SharedState s;
  s.LowFreq = 550;
  s.Carriers = 126;
  tessaro::test::LayPicture(s, 126, 233, Pattern);
  tessaro::test::Prepare(p, s, 4711);
  tessaro::test::CollectSink sink;
  SynthesizeWaterfall(s, sink);

  ASSERT_EQ(first.size(), 44 + 2 * sink.samples.size());
  EXPECT_EQ(sink.samples.size(), 233u * (2 * 11025 / 233));
  EXPECT_EQ(std::string(first.begin(), first.begin() + 4), "RIFF");
  size_t mismatches = 0;
  for (size_t i = 0; i < sink.samples.size(); ++i) {
    const auto v = static_cast<int16_t>(first[44 + 2 * i] | first[45 + 2 * i] << 8);
    mismatches += v != sink.samples[i];
  }
  EXPECT_EQ(mismatches, 0u);
}

// The identification follows the picture in the WAV file, the picture's
// samples as they were without it, the tone on the picture's centre.
TEST(Cli, TheCallSignGoesIntoTheWaveFileAfterThePicture) {
  const TempDir dir("cwid");
  WriteGreyPng(dir / "p.png", 126, 233, Pattern);
  const std::string picture = (dir / "p.png").string();
  ASSERT_EQ(Cli({"--seed", "7", "--duration", "1", "--center", "1300", picture}).status, ExitOk);
  const std::vector<uint8_t> plain = ReadAll(dir / "p.wav");
  ASSERT_EQ(Cli({"--seed", "7", "--duration", "1", "--center", "1300", "--cw-id", "n0call",
                 "--cw-id-first", "-o", (dir / "id.wav").string(), picture})
                .status,
            ExitOk);
  const std::vector<uint8_t> identified = ReadAll(dir / "id.wav");
  auto samples = [](const std::vector<uint8_t>& wav) {
    std::vector<int16_t> s((wav.size() - 44) / 2);
    for (size_t i = 0; i < s.size(); ++i)
      s[i] = static_cast<int16_t>(wav[44 + 2 * i] | wav[45 + 2 * i] << 8);
    return s;
  };
  const std::vector<int16_t> before = samples(plain), after = samples(identified);
  const std::vector<int16_t> expected = send::WithCwId(
      before, send::CwId{.call = "N0CALL", .first = true, .wpm = 20, .toneHz = {}}, 1300, 11025);
  EXPECT_EQ(after, expected);
  const size_t cw = (after.size() - before.size()) / 2;
  const tessaro::test::MorseHeard tail =
      tessaro::test::ReadMorse(std::span<const int16_t>(after).last(cw), 1300, 20, 11025);
  EXPECT_EQ(tail.text, "DE N0CALL");
}

TEST(Cli, ReportOfAOneCarrierPicture) {
  // One white column in black: a single carrier of level 255. Its row sum
  // (255) is below 15000, so the scale is 120000 / 15000 = 8 and the tone's
  // amplitude 2040.
  const TempDir dir("report");
  WriteGreyPng(dir / "line.png", 126, 233, [](int x, int) { return x == 60 ? 255 : 0; });
  const CliRun r = Cli({"--json", "--seed", "7", "--duration", "3", (dir / "line.png").string()});
  ASSERT_EQ(r.status, ExitOk) << r.err;
  EXPECT_EQ(JsonNumber(r.out, "carriers"), 126);
  EXPECT_EQ(JsonNumber(r.out, "samples"), 233 * (3 * 11025 / 233));
  EXPECT_EQ(JsonNumber(r.out, "clipped"), 0);
  const double peak = JsonNumber(r.out, "peak");
  EXPECT_LE(peak, 2040);
  EXPECT_GE(peak, 2035);
  EXPECT_NEAR(JsonNumber(r.out, "peak_dbfs"), 20 * std::log10(2040 / 32768.0), 0.02);
  EXPECT_NEAR(JsonNumber(r.out, "crest_db"), 3.01, 0.05);  // a sine's
  // Column 60 sounds on carrier 61: 550 + 61 * 1900 / 126 Hz plus its
  // random fraction (the 62nd value the seed gives).
  UniformSource rng(7);
  double u = 0;
  for (int i = 0; i <= 61; ++i) u = rng.Next();
  const double tone = 550 + 61 * 1900.0 / 126 + u;
  const auto [low, high] = JsonPair(r.out, "occupied_hz");
  EXPECT_LE(low, tone);
  EXPECT_GE(high, tone);
  EXPECT_LT(high - low, 12);  // a few 2.7 Hz bins

  // The text line carries the same figures (233 rows of 141 samples).
  const CliRun text =
      Cli({"--report", "--seed", "7", "--duration", "3", (dir / "line.png").string()});
  ASSERT_EQ(text.status, ExitOk);
  EXPECT_NE(text.out.find("2.98 s, 126 carriers, band 550..2450 Hz, contrast 100, brightness 127, "
                          "peak -24.1 dBFS, RMS -27.1 dBFS, crest 3.0 dB, clipped 0, occupied "),
            std::string::npos)
      << text.out;
}

TEST(Cli, JsonOfASilentSound) {
  const std::vector<int16_t> s(20000, 0);
  const SoundFigures f = waterfall::MeasureSound(s);
  Conversion c;
  EXPECT_NE(ReportJson("a\"b.png", "a.wav", c, f).find("\"picture\":\"a\\\"b.png\""),
            std::string::npos);
  EXPECT_NE(ReportJson("a.png", "a.wav", c, f).find("\"peak_dbfs\":null"), std::string::npos);
}

TEST(Cli, JsonStringsAreValidUtf8) {
  const std::string fffd = "\xEF\xBF\xBD";
  const std::pair<std::string, std::string> cases[] = {
      {"a\"b\\c\n\x01", "\"a\\\"b\\\\c\\n\\u0001\""},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB5",
       "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB5\""},
      {"\xFF", "\"" + fffd + "\""},
      {"\xC0\xAF", "\"" + fffd + fffd + "\""},                        // overlong "/"
      {"\xED\xA0\x80", "\"" + fffd + fffd + fffd + "\""},             // a surrogate
      {"\xF4\x90\x80\x80", "\"" + fffd + fffd + fffd + fffd + "\""},  // past U+10FFFF
      {"\xE2\x82x", "\"" + fffd + fffd + "x\""},                      // cut short
      {"\xE2\x82", "\"" + fffd + fffd + "\""},                        // at the end
      // What would reorder or hide the text around it on a terminal.
      {"a\xE2\x80\xAE"
       "b\xE2\x81\xA6",
       "\"a\\u202eb\\u2066\""},  // RLO, LRI
      {"\xC2\x9B"
       "1m",
       "\"\\u009b1m\""},  // C1 CSI
  };
  for (const auto& [text, json] : cases) EXPECT_EQ(JsonString(text), json) << text;
}

// A text that does not fit is echoed short and escaped in its message.
TEST(Cli, ALongTextIsEchoedShort) {
  const TempDir dir("long-text");
  const std::string text = "\xE2\x80\xAE" + std::string(99999, 'A');
  const CliRun r = Cli({"--text", text, "-o", (dir / "t.wav").string()});
  EXPECT_EQ(r.status, ExitSomeFailed) << r.err.substr(0, 300);
  EXPECT_LT(r.err.size(), 300u) << r.err.substr(0, 300);
  EXPECT_NE(r.err.find("text \"\\u202e" + std::string(39, 'A') + "...\" (100000 characters): "),
            std::string::npos)
      << r.err.substr(0, 300);
  EXPECT_EQ(ShortJsonString("CQ"), "\"CQ\"");
  EXPECT_EQ(ShortJsonString(std::string(40, 'x')), "\"" + std::string(40, 'x') + "\"");
}

// A name that is not UTF-8 still gives valid JSON, and its bytes in hex.
TEST(Cli, JsonNamesFilesThatAreNotUtf8) {
  const TempDir dir("json-names");
  const std::string good = (dir / "p\xE9.png").string();  // Latin-1 "e acute"
  const std::string bad = (dir / "q\xFF.png").string();
  WriteGreyPng(good, 126, 233, Pattern);
  { std::ofstream(bad) << "not a picture"; }
  const CliRun r = Cli({"--json", "--duration", "1", good, bad});
  EXPECT_EQ(r.status, ExitSomeFailed);
  std::istringstream lines(r.out);
  std::string first, second;
  std::getline(lines, first);
  std::getline(lines, second);
  const std::string fffd = "\xEF\xBF\xBD";
  auto hex = [](const std::string& bytes) {
    std::string out;
    char digits[3];
    for (unsigned char ch : bytes) {
      std::snprintf(digits, sizeof digits, "%02x", ch);
      out += digits;
    }
    return out;
  };
  const std::string goodShown = (dir / ("p" + fffd + ".png")).string();
  EXPECT_TRUE(first.starts_with("{\"picture\":\"" + goodShown + "\",\"picture_bytes\":\"" +
                                hex(good) + "\",\"wav\":\"" +
                                (dir / ("p" + fffd + ".wav")).string() + "\",\"wav_bytes\":\"" +
                                hex((dir / "p\xE9.wav").string()) + "\",\"samples\":"))
      << first;
  EXPECT_TRUE(second.starts_with("{\"picture\":\"" + (dir / ("q" + fffd + ".png")).string() +
                                 "\",\"picture_bytes\":\"" + hex(bad) + "\",\"error\":\""))
      << second;
  EXPECT_TRUE(fs::exists(dir / "p\xE9.wav"));
}

struct Png {
  png_uint_32 width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

Png DecodePng(const fs::path& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  Png out;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    ADD_FAILURE() << path << ": " << image.message;
    return out;
  }
  image.format = PNG_FORMAT_RGB;
  out.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr)) {
    ADD_FAILURE() << path << ": " << image.message;
    return out;
  }
  out.width = image.width;
  out.height = image.height;
  return out;
}

double MeanBrightness(const Png& p, png_uint_32 top, png_uint_32 bottom) {
  double sum = 0;
  for (png_uint_32 y = top; y < bottom; ++y)
    for (size_t i = 0; i < p.width * 3; ++i) sum += p.rgb[(y * p.width) * 3 + i];
  return sum / ((bottom - top) * p.width * 3.0);
}

// A picture only a plug-in reads, after one a built-in reader takes: the
// plug-ins are loaded when the second needs them, and both are converted.
TEST(Cli, APluginPictureAfterABuiltInOne) {
  const TempDir dir("plugin");
  WriteGreyPng(dir / "p.png", 126, 40, Pattern);
  fs::copy_file(fs::path(TESSARO_FIXTURES) / "jp2" / "scene.jp2", dir / "scene.jp2");
  std::ostringstream out, err;
  const int status =
      RunCli({"--duration", "1", (dir / "p.png").string(), (dir / "scene.jp2").string()}, out, err,
             Environment{.pluginDir = TESSARO_BIN_DIR});
  EXPECT_EQ(status, ExitOk) << err.str();
  EXPECT_TRUE(fs::exists(dir / "p.wav"));
  EXPECT_TRUE(fs::exists(dir / "scene.wav"));
  // Without plug-ins the second is refused by its extension.
  std::ostringstream out2, err2;
  EXPECT_EQ(RunCli({"--duration", "1", (dir / "scene.jp2").string()}, out2, err2, Environment{}),
            ExitSomeFailed);
  EXPECT_NE(err2.str().find("Unsupported file format: JP2"), std::string::npos) << err2.str();
}

// The picture stands upright on the waterfall either way: the normal time
// scale draws the newest line at the top, the inverted one at the bottom.
TEST(Cli, SpectrogramShowsThePictureUpright) {
  const TempDir dir("spectrogram");
  WriteGreyPng(dir / "top.png", 126, 233, [](int, int y) { return y < 116 ? 255 : 0; });
  WriteGreyPng(dir / "other.png", 126, 233, Pattern);
  for (bool inverted : {false, true}) {
    std::vector<std::string> args = {"--duration",
                                     "8",
                                     "--spectrogram",
                                     (dir / "w.png").string(),
                                     (dir / "top.png").string(),
                                     (dir / "other.png").string()};
    if (inverted) args.insert(args.begin(), "--inverted");
    const CliRun r = Cli(args);
    ASSERT_EQ(r.status, ExitOk) << r.err;
    const Png png = DecodePng(dir / "w-top.png");
    // 2048-point bins of 11025 / 2048 Hz: 550 Hz is in bin 102, 2450 Hz
    // rounds up to bin 456, so 355 columns; 233 rows at 355 / 126 pixels
    // per carrier give 656 lines.
    EXPECT_EQ(png.width, 355u);
    EXPECT_EQ(png.height, 656u);
    EXPECT_TRUE(fs::exists(dir / "w-other.png"));
    if (png.height != 656u) continue;
    const double top = MeanBrightness(png, 40, 280);
    const double bottom = MeanBrightness(png, 376, 616);
    EXPECT_GT(top, bottom + 60) << (inverted ? "inverted" : "normal");
  }
}

}  // namespace
}  // namespace tessaro::cli
