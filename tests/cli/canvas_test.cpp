// SPDX-License-Identifier: GPL-3.0-or-later
// The converter's canvas: the options, the file each type gives, and a
// picture's lit line sounding where the layout puts it.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cli/test_pictures.h"

namespace tessaro::cli {
namespace {

using test::Cli;
using test::TempDir;
using test::WriteGreyPng;

struct Read {
  SF_INFO info{};
  std::vector<float> frames;
};

Read ReadSound(const std::string& path) {
  Read r;
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &r.info);
  if (!f) {
    ADD_FAILURE() << path << ": " << sf_strerror(nullptr);
    return r;
  }
  r.frames.resize(static_cast<size_t>(r.info.frames * r.info.channels));
  EXPECT_EQ(sf_readf_float(f, r.frames.data(), r.info.frames), r.info.frames);
  sf_close(f);
  return r;
}

// The frequency of a steady sine from its rising zero crossings.
double Frequency(const std::vector<float>& x, int channels, int channel, int rate) {
  int first = -1, last = -1, count = 0;
  for (size_t n = 1; n * channels < x.size(); ++n)
    if (x[(n - 1) * channels + channel] < 0 && x[n * channels + channel] >= 0) {
      if (first < 0) first = static_cast<int>(n);
      last = static_cast<int>(n);
      ++count;
    }
  return count > 1 ? (count - 1) * static_cast<double>(rate) / (last - first) : 0;
}

TEST(CliCanvas, EachTypeIsWrittenAndTheReportSaysThePresetWasLeft) {
  struct Case {
    const char* name;
    std::vector<std::string> extra;
    int format;
    int channels;
  };
  const TempDir dir("canvas-types");
  WriteGreyPng(dir / "p.png", 40, 30, [](int x, int y) { return (x + y) % 7 ? 0 : 200; });
  for (const Case& c :
       {Case{"a.wav", {}, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1},
        Case{"b.flac", {}, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1},
        Case{"c.wav", {"--format", "wav24"}, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1},
        Case{"d.wav", {"--format", "float", "--stereo"}, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2}}) {
    std::vector<std::string> args{"--rate",
                                  "22050",
                                  "--length",
                                  "0.5",
                                  "--report",
                                  "-o",
                                  (dir / c.name).string(),
                                  (dir / "p.png").string()};
    args.insert(args.begin(), c.extra.begin(), c.extra.end());
    const auto run = Cli(args);
    ASSERT_EQ(run.status, 0) << c.name << ": " << run.err;
    EXPECT_NE(run.out.find("canvas (the classic preset left): 22050 Hz"), std::string::npos)
        << run.out;
    const Read r = ReadSound((dir / c.name).string());
    EXPECT_EQ(r.info.format, c.format) << c.name;
    EXPECT_EQ(r.info.channels, c.channels) << c.name;
    EXPECT_EQ(r.info.samplerate, 22050) << c.name;
    EXPECT_EQ(r.info.frames, 11025) << c.name;
  }
  // Only the files asked for: no temporary left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 5);
}

TEST(CliCanvas, ALitLineSoundsWhereTheLayoutAndScalePutIt) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
    std::function<uint8_t(int, int)> picture;
    double hertz;
    const char* reported = "";
  };
  const TempDir dir("canvas-layout");
  // 9 x 5 pictures, 1000 Hz .. 3000 Hz: linear carriers 500 Hz apart, log
  // ones a fourth of a doubling (from 1000 Hz by 2^(1/4)... to 3000 Hz).
  const std::vector<std::string> band{"--rate", "16000", "--low",    "1000",
                                      "--high", "3000",  "--length", "2"};
  auto row = [](int wanted) {
    return [wanted](int, int y) { return static_cast<uint8_t>(y == wanted ? 255 : 0); };
  };
  auto column = [](int wanted) {
    return [wanted](int x, int) { return static_cast<uint8_t>(x == wanted ? 255 : 0); };
  };
  const Case cases[] = {
      {"top-row", {}, row(0), 3000},  // the top row is the highest pitch
      {"bottom-row", {}, row(4), 1000},
      {"row-1-log", {"--scale", "log"}, row(1), 1000 * std::pow(3.0, 0.75)},
      {"row-1-linear", {}, row(1), 2500},
      // Columns are carriers, the left one lowest.
      {"waterfall-column-2", {"--layout", "waterfall"}, column(2), 2000},
      // Two bands per octave from 1000 Hz up to 3000: 1000, 1414, 2000 and
      // 2828 Hz; the picture's 5 rows are fitted to those 4 carriers.
      {"top-row-2-per-octave",
       {"--bands-per-octave", "2"},
       row(0),
       1000 * std::pow(2.0, 1.5),
       "4 carriers log 1000.0..2828.4 Hz, 2 per octave, 9 slices"},
  };
  for (const Case& c : cases) {
    const auto picture = dir / (std::string(c.name) + ".png");
    const auto sound = dir / (std::string(c.name) + ".wav");
    const bool waterfall = c.options.size() == 2 && c.options[1] == "waterfall";
    WriteGreyPng(picture, waterfall ? 5 : 9, waterfall ? 9 : 5, c.picture);
    std::vector<std::string> args = band;
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {"--report", "-o", sound.string(), picture.string()});
    const auto run = Cli(args);
    ASSERT_EQ(run.status, 0) << c.name << ": " << run.err;
    const Read r = ReadSound(sound.string());
    EXPECT_NEAR(Frequency(r.frames, 1, 0, 16000), c.hertz, 1.0) << c.name;
    EXPECT_NE(run.out.find(c.reported), std::string::npos) << run.out;
  }
}

TEST(CliCanvas, TheSpectrogramShowsALitRowOnTheCanvasAxis) {
  const TempDir dir("canvas-view");
  // Carrier 3 of 5 from the bottom, on a log axis: three quarters of the way
  // up the drawing's 256 rows (its fewest), 64 rows from the top.
  WriteGreyPng(dir / "p.png", 9, 5,
               [](int, int y) { return static_cast<uint8_t>(y == 1 ? 255 : 0); });
  const auto run = Cli({"--rate", "16000", "--low", "200", "--high", "6000", "--scale", "log",
                        "--length", "3", "--spectrogram", (dir / "s.png").string(), "-o",
                        (dir / "s.wav").string(), (dir / "p.png").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, (dir / "s.png").c_str())) << image.message;
  image.format = PNG_FORMAT_GRAY;
  std::vector<uint8_t> grey(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, grey.data(), 0, nullptr)) << image.message;
  ASSERT_EQ(image.width, 256u);
  ASSERT_EQ(image.height, 256u);
  int brightest = -1;
  long best = -1;
  for (int y = 0; y < 256; ++y) {
    long sum = 0;
    for (int x = 0; x < 256; ++x) sum += grey[y * 256 + x];
    if (sum > best) best = sum, brightest = y;
  }
  EXPECT_NEAR(brightest, 64, 2);
}

TEST(CliCanvas, StereoFromColoursOrFromTwoPictures) {
  const TempDir dir("canvas-stereo");
  // Red in the top half, green in the bottom half of a colour picture:
  // written as a grey PNG is not enough, so through libpng's RGB.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = 4;
  image.height = 4;
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(4 * 4 * 3, 0);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) rgb[(y * 4 + x) * 3 + (y < 2 ? 0 : 1)] = 255;
  ASSERT_TRUE(png_image_write_to_file(&image, (dir / "c.png").c_str(), 0, rgb.data(), 0, nullptr));
  // Two grey pictures of other sizes: the upper half lit (the left
  // channel's), the lower half lit, twice as large (the right one's).
  WriteGreyPng(dir / "up.png", 4, 4,
               [](int, int y) { return static_cast<uint8_t>(y < 2 ? 255 : 0); });
  WriteGreyPng(dir / "down.png", 8, 8,
               [](int, int y) { return static_cast<uint8_t>(y >= 4 ? 255 : 0); });
  struct Case {
    std::vector<std::string> args;
    const char* reported;
  };
  // 4 carriers 1000..4000 Hz: the upper half on the left, the lower on the
  // right.
  for (const Case& c : {Case{{"--stereo", (dir / "c.png").string()}, "stereo, "},
                        Case{{"--right", (dir / "down.png").string(), (dir / "up.png").string()},
                             "stereo (right: "},
                        Case{{"--fit", "lanczos", "--right", (dir / "down.png").string(),
                              (dir / "up.png").string()},
                             "lanczos fit"}}) {
    std::vector<std::string> args{"--rate",
                                  "16000",
                                  "--low",
                                  "1000",
                                  "--high",
                                  "4000",
                                  "--length",
                                  "1",
                                  "--report",
                                  "-o",
                                  (dir / "s.wav").string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto run = Cli(args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find(c.reported), std::string::npos) << run.out;
    const Read r = ReadSound((dir / "s.wav").string());
    ASSERT_EQ(r.info.channels, 2);
    // Power of each channel at 1000 Hz and 4000 Hz (one bin of a plain DFT).
    auto power = [&](int channel, double hertz) {
      double re = 0, im = 0;
      for (sf_count_t n = 0; n < r.info.frames; ++n) {
        const double v = r.frames[n * 2 + channel];
        re += v * std::cos(2 * M_PI * hertz * n / 16000);
        im += v * std::sin(2 * M_PI * hertz * n / 16000);
      }
      return re * re + im * im;
    };
    EXPECT_GT(power(0, 4000), 1000 * power(0, 1000)) << run.out;
    EXPECT_GT(power(1, 1000), 1000 * power(1, 4000)) << run.out;
  }
}

TEST(CliCanvas, MixAddsThePictureIntoACopyOfTheTrack) {
  const TempDir dir("canvas-mix");
  // A 3 s stereo track at 22050 Hz: 500 Hz on the left, silence on the right.
  const int rate = 22050;
  {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open((dir / "track.wav").c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    std::vector<float> x(3 * rate * 2, 0.0f);
    for (int n = 0; n < 3 * rate; ++n) x[n * 2] = 0.25f * std::sin(2 * M_PI * 500 * n / rate);
    sf_writef_float(f, x.data(), 3 * rate);
    sf_close(f);
  }
  const auto before = test::ReadAll(dir / "track.wav");
  // One lit row: 3000 Hz, made at 16000 Hz, from 1.5 s for 2 s (past the
  // track's end, which the mix continues in silence).
  WriteGreyPng(dir / "p.png", 8, 3,
               [](int, int y) { return static_cast<uint8_t>(y == 0 ? 255 : 0); });
  const auto run = Cli({"--mix",
                        (dir / "track.wav").string(),
                        "--at",
                        "0:01.5",
                        "--gain",
                        "-6",
                        "--rate",
                        "16000",
                        "--low",
                        "1000",
                        "--high",
                        "3000",
                        "--length",
                        "2",
                        "--format",
                        "float",
                        "--report",
                        "-o",
                        (dir / "mix.wav").string(),
                        (dir / "p.png").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("at 1.500 s, -6.0 dB, resampled from 16000 Hz"), std::string::npos)
      << run.out;
  EXPECT_EQ(test::ReadAll(dir / "track.wav"), before) << "the track itself is never written";
  const Read mix = ReadSound((dir / "mix.wav").string());
  const Read track = ReadSound((dir / "track.wav").string());
  ASSERT_EQ(mix.info.samplerate, rate);
  ASSERT_EQ(mix.info.channels, 2);
  EXPECT_NEAR(mix.info.frames, 3.5 * rate, 2);
  // Before the picture: the track exactly.
  for (int n = 0; n < 1.5 * rate - 100; ++n)
    ASSERT_EQ(mix.frames[n * 2], track.frames[n * 2]) << "frame " << n;
  // Between 2 and 3 s: the picture's 3000 Hz on the silent right channel,
  // at 0.89 x 10^(-6/20) (the peak of a lone carrier), and the track's own
  // 500 Hz on the left with it.
  std::vector<float> right, leftLess;
  for (int n = 2 * rate; n < 3 * rate; ++n) {
    right.push_back(mix.frames[n * 2 + 1]);
    leftLess.push_back(mix.frames[n * 2] - track.frames[n * 2]);
  }
  EXPECT_NEAR(Frequency(right, 1, 0, rate), 3000, 1);
  EXPECT_NEAR(Frequency(leftLess, 1, 0, rate), 3000, 1);
  const float peak = *std::max_element(right.begin(), right.end());
  EXPECT_NEAR(peak, 0.89 * std::pow(10.0, -6.0 / 20), 0.02);
  // Past the track's end the picture goes on alone.
  std::vector<float> tail;
  for (int n = 3 * rate + 100; n < 3.4 * rate; ++n) tail.push_back(mix.frames[n * 2]);
  EXPECT_NEAR(Frequency(tail, 1, 0, rate), 3000, 1);
}

TEST(CliCanvas, AProgressBarOnATerminalOnly) {
  const TempDir dir("canvas-progress");
  WriteGreyPng(dir / "p.png", 40, 30, [](int x, int y) { return (x * y) % 5 ? 0 : 200; });
  for (const bool terminal : {true, false}) {
    std::ostringstream out, err;
    // Two minutes at 8000 Hz: several blocks of the synthesis.
    const int status =
        RunCli({"--rate", "8000", "--length", "120", "-o", (dir / "s.wav").string(),
                (dir / "p.png").string()},
               out, err, Environment{.pluginDir = {}, .terminal = Terminal{terminal, 80, true}});
    ASSERT_EQ(status, 0) << err.str();
    const std::string drawn = err.str();
    if (!terminal) {
      EXPECT_EQ(drawn, "");
      continue;
    }
    // Drawn in place from the start to the end, then taken off the line.
    EXPECT_NE(drawn.find("p.png ["), std::string::npos) << drawn;
    EXPECT_NE(drawn.find("]   0%"), std::string::npos) << drawn;
    EXPECT_NE(drawn.find("] 100%"), std::string::npos) << drawn;
    EXPECT_EQ(drawn.find('\n'), std::string::npos) << drawn;
    EXPECT_TRUE(drawn.ends_with("\r\033[K")) << drawn;
  }
}

TEST(CliCanvas, UsageErrors) {
  struct Case {
    std::vector<std::string> args;
    const char* said;
  };
  for (const Case& c :
       {Case{{"--rate", "44100", "--duration", "30", "p.png"}, "--duration belongs to the classic"},
        Case{{"--length", "3", "--pps", "10", "p.png"}, "--length or --pps, not both"},
        Case{{"--rate", "7999", "p.png"}, "--rate: 7999 is out of range (8000..192000 Hz)"},
        Case{{"--scale", "octave", "p.png"}, "--scale: 'octave' is not linear or log"},
        Case{{"--format", "mp3", "p.png"}, "is not wav16, wav24, float or flac"},
        Case{{"--low", "-5", "p.png"}, "--low: '-5' is not a number in 0..96000 Hz"},
        Case{{"--length", "x", "p.png"}, "--length: 'x' is not a number"},
        Case{{"--rate", "8000", "--at", "3", "p.png"},
             "--at places the picture's sound in a track"},
        Case{{"--mix", "t.wav", "p.png", "q.png"}, "--mix adds one picture to a track"},
        Case{{"--fit", "box", "p.png"}, "--fit: 'box' is not nearest, area or lanczos"},
        Case{{"--bands-per-octave", "0", "p.png"},
             "--bands-per-octave: 0 is out of range (1..1200)"},
        Case{{"--bands-per-octave", "12", "--scale", "linear", "p.png"},
             "--bands-per-octave spaces the carriers on a log scale"},
        Case{{"--right", "r.png", "--stereo", "p.png"}, "give one or the other"},
        Case{{"--right", "r.png", "p.png", "q.png"}, "--right pairs one PICTURE"},
        Case{{"--right", "r.wav", "-o", "r.wav", "p.png"},
             "the WAV file of p.png (r.wav) would replace the picture r.wav"}}) {
    const auto run = Cli(c.args);
    EXPECT_EQ(run.status, 2) << c.said;
    EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
  }
}

TEST(CliCanvas, ACanvasThatCannotBeMadeFailsItsPictureAlone) {
  const TempDir dir("canvas-bad");
  WriteGreyPng(dir / "p.png", 40, 30, [](int, int) { return 100; });
  struct Case {
    std::vector<std::string> args;
    const char* said;
  };
  for (const Case& c :
       {Case{{"--rate", "8000", "--high", "4001"}, "the band must lie within 0..4000"},
        Case{{"--scale", "log", "--low", "0"}, "a log scale needs a low edge above 0 Hz"},
        Case{{"--rate", "8000", "--length", "0.004"}, "the sound is too short: 40 picture slices"},
        Case{{"--bands-per-octave", "500", "--low", "20", "--high", "20000"},
             "500 bands per octave from 20 to 20000 Hz make 4983 carriers"},
        Case{{"--right", (dir / "none.png").string()}, "--right: No such file"}}) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-o", (dir / "s.wav").string(), (dir / "p.png").string()});
    const auto run = Cli(args);
    EXPECT_EQ(run.status, 1) << c.said;
    EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "s.wav"));
  }
}

}  // namespace
}  // namespace tessaro::cli
