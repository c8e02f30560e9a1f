// SPDX-License-Identifier: GPL-3.0-or-later
#include "waterfall/sound_picture.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "tests/waterfall/recordings.h"
#include "waterfall/recording.h"

namespace tessaro::waterfall {
namespace {

using test::ScratchDir;
using test::Sine;
using test::WriteRecording;

// The frequency pixel where a line of the power picture is strongest.
int StrongestPixel(const std::vector<float>& power, const AnalysisShape& s, int line) {
  const float* row = power.data() + static_cast<size_t>(line) * s.frequencyPixels;
  return static_cast<int>(std::max_element(row, row + s.frequencyPixels) - row);
}

// Every format a user brings is read at its own rate, mono or stereo: a
// tone at half scale shows in its bin at -6 dB whatever the sample width.
TEST(Analysis, ReadsEveryFormatAtItsRate) {
  const ScratchDir dir("formats");
  struct Case {
    const char* name;
    int format;
    int rate;
    int channels;
    double tolerance;  // dB: lossy coding moves the level a little
  };
  const Case cases[] = {
      {"u8.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 8000, 1, 0.3},
      {"s16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 11025, 1, 0.1},
      {"s24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 44100, 2, 0.1},
      {"s32.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 48000, 1, 0.1},
      {"f32.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 96000, 2, 0.1},
      {"a.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 22050, 2, 0.1},
      {"a.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 1, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double hz = 1000;
    WriteRecording(dir / c.name, c.format, c.rate, c.channels, c.rate * 2,
                   [&](int64_t i, int) { return 0.5 * Sine(hz, i, c.rate); });
    Recording r(dir / c.name);
    EXPECT_EQ(r.rate(), c.rate);
    EXPECT_EQ(r.channels(), c.channels);
    EXPECT_EQ(r.frames(), c.rate * 2);
    const AnalysisSettings settings;  // one pixel a bin and a frame
    const AnalysisShape s = ShapeAnalysis(settings, r.rate(), r.frames());
    const auto power = AnalysePower(r, s, settings);
    ASSERT_EQ(power.size(), 1u);
    const int line = s.timePixels / 2;
    const int pixel = StrongestPixel(power[0], s, line);
    EXPECT_NEAR((pixel + 0.5) * s.binHz, hz, s.binHz);
    // The tone's power is shared by the bins around it; their sum is the
    // tone's.
    double sum = 0;
    for (int d = -3; d <= 3; ++d)
      sum += std::pow(10, power[0][static_cast<size_t>(line) * s.frequencyPixels + pixel + d] / 10);
    // The Hann window's bins add up to 1.5 times the tone.
    EXPECT_NEAR(10 * std::log10(sum / 1.5), -6.02, c.tolerance);
  }
}

// A picture per channel, each with its own tone; the mix has both.
TEST(Analysis, AChannelEachOrTheMix) {
  const ScratchDir dir("channels");
  const int rate = 11025;
  WriteRecording(dir / "st.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, rate, 2, rate,
                 [&](int64_t i, int c) { return 0.5 * Sine(c == 0 ? 705 : 2105, i, rate); });
  AnalysisSettings settings;
  settings.low = 500;
  settings.high = 2500;
  settings.width = 200;  // 10 Hz a pixel
  settings.height = 20;
  settings.axes = false;
  Recording r(dir / "st.wav");
  const AnalysisShape s = ShapeAnalysis(settings, r.rate(), r.frames());
  settings.eachChannel = true;
  const auto each = AnalysePower(r, s, settings);
  ASSERT_EQ(each.size(), 2u);
  EXPECT_EQ(StrongestPixel(each[0], s, 10), 20);   // 705 Hz
  EXPECT_EQ(StrongestPixel(each[1], s, 10), 160);  // 2105 Hz
  r.Seek(0);
  const auto pictures = AnalyseRecording(r, settings);
  ASSERT_EQ(pictures.size(), 2u);
  EXPECT_EQ(pictures[0].channel, "left");
  EXPECT_EQ(pictures[1].channel, "right");
  settings.eachChannel = false;
  r.Seek(0);
  const auto mixed = AnalysePower(r, s, settings);
  ASSERT_EQ(mixed.size(), 1u);
  const float* line = mixed[0].data() + 10 * s.frequencyPixels;
  EXPECT_NEAR(line[20], line[160], 1.0);
  EXPECT_GT(line[20], line[90] + 40);
}

// A tone in the first half of the recording only, a quarter into the band: the
// waterfall has it at the bottom (oldest) and a quarter across; the
// spectrogram on the left and a quarter up. --bare gives the size asked;
// the scales add their margins.
TEST(Analysis, LayoutsPlaceTimeAndFrequency) {
  const ScratchDir dir("layout");
  const int rate = 8000;
  WriteRecording(dir / "half.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, rate, 1, rate * 4,
                 [&](int64_t i, int) { return i < rate * 2 ? 0.5 * Sine(1050, i, rate) : 0.0; });
  Recording r(dir / "half.wav");
  AnalysisSettings settings;
  settings.high = 4000;
  settings.width = 80;
  settings.height = 40;
  settings.axes = false;
  settings.floorDb = -60;
  settings.peakDb = -10;
  const auto shade = [](const ShadeImage& im, int x, int y) {
    return im.shades[static_cast<size_t>(y) * im.width + x];
  };
  const ShadeImage fall = AnalyseRecording(r, settings)[0].image;
  ASSERT_EQ(fall.width, 80);
  ASSERT_EQ(fall.height, 40);
  EXPECT_EQ(shade(fall, 21, 35), 255);  // 1050 Hz, second 0.4
  EXPECT_EQ(shade(fall, 21, 5), 0);     // second 3.6: silence
  EXPECT_EQ(shade(fall, 60, 35), 0);    // 3000 Hz
  settings.layout = PictureLayout::Spectrogram;
  r.Seek(0);
  const ShadeImage editors = AnalyseRecording(r, settings)[0].image;
  EXPECT_EQ(shade(editors, 10, 29), 255);  // 1050 Hz is a quarter up
  EXPECT_EQ(shade(editors, 70, 29), 0);
  EXPECT_EQ(shade(editors, 10, 9), 0);
  settings.axes = true;
  r.Seek(0);
  const ShadeImage framed = AnalyseRecording(r, settings)[0].image;
  EXPECT_GT(framed.width, 80);
  EXPECT_GT(framed.height, 40);
}

// On a log axis each octave takes the same height, and a tone high up,
// where a pixel spans many bins, is averaged in, not dropped; a tone low
// down, where a bin spans several pixels, is interpolated, not repeated
// as a block.
TEST(Analysis, LogAxisSpacesOctavesEvenly) {
  const ScratchDir dir("log");
  const int rate = 44100;
  WriteRecording(dir / "tones.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, rate, 1, rate * 2,
                 [&](int64_t i, int) {
                   return 0.3 * (Sine(100, i, rate) + Sine(1000, i, rate) + Sine(10000, i, rate));
                 });
  Recording r(dir / "tones.wav");
  AnalysisSettings settings;
  settings.axis = FrequencyAxis::Log;
  settings.low = 50;
  settings.high = 20000;
  settings.layout = PictureLayout::Spectrogram;
  settings.width = 20;
  settings.height = 300;
  const AnalysisShape s = ShapeAnalysis(settings, r.rate(), r.frames());
  const std::vector<float> p = AnalysePower(r, s, settings)[0];
  const float* line = p.data() + 10 * s.frequencyPixels;
  const auto pixelOf = [&](double hz) {
    return static_cast<int>(std::log(hz / 50) / std::log(400.0) * 300);
  };
  for (const double hz : {100.0, 1000.0, 10000.0}) {
    SCOPED_TRACE(hz);
    const int at = pixelOf(hz);
    const int peak = static_cast<int>(std::max_element(line + at - 3, line + at + 4) - line);
    EXPECT_NEAR(peak, at, 1);
    EXPECT_GT(line[peak], line[pixelOf(hz * 1.4)] + 30);  // half an octave off is dark
  }
}

// --from and --to take a part; the band is checked against the recording.
TEST(Analysis, SpanAndBandAreTheRecordingsOwn) {
  const ScratchDir dir("span");
  const int rate = 11025;
  WriteRecording(dir / "mid.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, rate, 1, rate * 5,
                 [&](int64_t i, int) {
                   return i >= 2 * rate && i < 3 * rate ? 0.5 * Sine(1500, i, rate) : 0.0;
                 });
  Recording r(dir / "mid.wav");
  AnalysisSettings settings;
  settings.from = 2.2;
  settings.to = 2.8;
  settings.width = 100;
  settings.height = 10;
  const AnalysisShape s = ShapeAnalysis(settings, r.rate(), r.frames());
  const std::vector<float> p = AnalysePower(r, s, settings)[0];
  for (int t = 0; t < s.timePixels; ++t) EXPECT_GT(p[t * 100 + 27], -10) << t;  // 1500 Hz

  const auto refused = [&](AnalysisSettings bad, const std::string& words) {
    try {
      ShapeAnalysis(bad, r.rate(), r.frames());
      ADD_FAILURE() << "accepted; wanted " << words;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(words), std::string::npos) << e.what();
    }
  };
  AnalysisSettings bad;
  bad.high = 6000;
  refused(bad, "not inside this recording's 0..5512.5 Hz");
  bad = {};
  bad.to = 6;
  refused(bad, "not inside this recording's 0..5 s");
  bad = {};
  bad.from = 3;
  bad.to = 2;
  refused(bad, "span 3..2 s");
}

TEST(Analysis, PictureSizeIsCapped) {
  AnalysisSettings s;
  AnalysisSettings square;  // each side within its cap, the whole not
  square.width = square.height = 30000;
  for (const AnalysisSettings& settings : {s, square}) {
    try {
      ShapeAnalysis(settings, 44100, int64_t{44100} * 7200);  // two hours, a line a frame
      ADD_FAILURE() << "no cap";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find("over the cap"), std::string::npos) << e.what();
    }
  }
}

// A 16-bit WAV, which the program reads itself, gives the samples libsndfile
// gives, to the bit, from the start and after a seek: as written, with a
// chunk before the samples, and cut short (the header promising more).
TEST(Analysis, PlainWaveReadAsLibsndfileReadsIt) {
  const ScratchDir dir("plain");
  const int rate = 11025, channels = 2, frames = 5000;
  const auto sample = [](int64_t i, int c) {
    // Full scale both ways, and every step between.
    return c == 0 ? std::clamp((i % 131 - 65) / 64.0, -1.0, 1.0) : std::sin(i * 0.37) * 0.9;
  };
  WriteRecording(dir / "plain.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, rate, channels, frames,
                 sample);
  std::ifstream in(dir / "plain.wav", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  ASSERT_EQ(bytes.substr(36, 4), "data");
  // A "LIST" chunk of 6 bytes between the format and the samples.
  std::string listed =
      bytes.substr(0, 36) + std::string("LIST\6\0\0\0INFOab", 14) + bytes.substr(36);
  listed[4] = static_cast<char>(listed[4] + 14);
  std::ofstream(dir / "listed.wav", std::ios::binary) << listed;
  std::ofstream(dir / "short.wav", std::ios::binary) << bytes.substr(0, bytes.size() - 1001);
  for (const std::string name : {"plain.wav", "listed.wav", "short.wav"}) {
    SCOPED_TRACE(name);
    SF_INFO info{};
    SNDFILE* f = sf_open((dir / name).c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    std::vector<float> want(static_cast<size_t>(info.frames) * channels);
    sf_command(f, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
    ASSERT_EQ(sf_readf_float(f, want.data(), info.frames), info.frames);
    sf_close(f);
    Recording r(dir / name);
    EXPECT_EQ(r.rate(), rate);
    EXPECT_EQ(r.channels(), channels);
    ASSERT_EQ(r.frames(), info.frames);
    std::vector<float> got(want.size() + 10, 7.0f);
    EXPECT_EQ(r.Read(got), info.frames);
    got.resize(want.size());
    EXPECT_EQ(got, want);
    r.Seek(1234);
    std::vector<float> part(20);
    EXPECT_EQ(r.Read(part), 10);
    EXPECT_EQ(part,
              std::vector<float>(want.begin() + 1234 * channels, want.begin() + 1244 * channels));
  }
}

TEST(Analysis, UnreadableRecordingsSayWhy) {
  const ScratchDir dir("bad");
  std::ofstream(dir / "text.wav") << "not a sound at all, just words";
  std::filesystem::create_directory(dir / "folder.wav");
  const std::pair<std::string, std::string> cases[] = {
      {dir / "missing.wav", "there is no such file"},
      {dir / "folder.wav", "it is a folder"},
      {dir / "text.wav", ""},  // libsndfile's words
  };
  for (const auto& [path, why] : cases) {
    try {
      Recording r(path);
      ADD_FAILURE() << path << " opened";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find("cannot read the sound file " + path + ": " + why),
                std::string::npos)
          << e.what();
    }
  }
}

// The automatic range runs from the noise floor to the peak: a tone in
// noise at -60 dB per bin.
TEST(Analysis, AutoRangeFromNoiseFloorToPeak) {
  std::vector<float> db(10000);
  std::mt19937 random(5);
  std::normal_distribution<float> noise(-60, 2);
  for (float& v : db) v = noise(random);
  db[1234] = -6;
  const auto [floor, peak] = AutoRange(db);
  EXPECT_EQ(peak, -6);
  EXPECT_NEAR(floor, -62.6, 0.5);  // the tenth percentile of the noise
  // A clean sound's silence does not stretch the range past 120 dB, nor
  // past the range asked for.
  std::vector<float> clean(100, -300.0f);
  clean[0] = -10;
  EXPECT_EQ(AutoRange(clean).first, -130);
  EXPECT_EQ(AutoRange(clean, 60).first, -70);
}

// A silent recording is drawn black (its floor was once put under its
// silence, which then shone as the peak).
TEST(Analysis, SilenceIsBlack) {
  const ScratchDir dir("silent");
  WriteRecording(dir / "silent.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, 44100,
                 [](int64_t, int) { return 0.0; });
  Recording r(dir / "silent.wav");
  AnalysisSettings settings;
  settings.axes = false;
  settings.width = 64;
  settings.height = 16;
  const AnalysedPicture p = AnalyseRecording(r, settings).front();
  EXPECT_EQ(*std::max_element(p.image.shades.begin(), p.image.shades.end()), 0);
}

// An analysis asked to stop stops at the next line, in the band's search as
// in the picture (a window closed during a long recording waited for all).
TEST(Analysis, StopsWhenAsked) {
  const ScratchDir dir("stop");
  WriteRecording(dir / "tone.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, 8000 * 20,
                 [](int64_t i, int) { return 0.3 * Sine(700, i, 8000); });
  Recording r(dir / "tone.wav");
  int asked = 0;
  const auto stopped = [&] { return ++asked == 3; };
  EXPECT_THROW(BusyBand(r, stopped), AnalysisStopped);
  EXPECT_EQ(asked, 3);
  AnalysisSettings settings;
  settings.height = 500;
  settings.stopped = stopped;
  asked = 0;
  EXPECT_THROW(AnalyseRecording(r, settings), AnalysisStopped);
  EXPECT_EQ(asked, 3);
}

// The band where the sound is: a picture's carriers in a 48 kHz recording
// with faint noise over all of it, a clean sound of ours (whose own faint
// spread reaches past its carriers), and silence (the whole band).
TEST(Analysis, BusyBandIsWhereTheSoundStandsOut) {
  const ScratchDir dir("busy");
  struct Case {
    const char* name;
    int rate;
    double noise;  // amplitude of the noise over the whole band
    bool sound;
    double low, high;  // the band expected: the tones', a tenth wider
                       // either side, and their window's spread
  };
  const Case cases[] = {
      {"noisy48k.wav", 48000, 0.003, true, 1000 - 120, 2200 + 120},
      {"clean.wav", 11025, 0, true, 1000 - 120, 2200 + 120},
      {"silent.wav", 48000, 0, false, 0, 24000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937 random(3);
    std::uniform_real_distribution<double> noise(-c.noise, c.noise);
    // Nine carriers 150 Hz apart, each rising and falling in its second in
    // turn (as our crossfades do), 16-bit.
    WriteRecording(dir / c.name, SF_FORMAT_WAV | SF_FORMAT_PCM_16, c.rate, 1, c.rate * 9,
                   [&](int64_t i, int) {
                     const int lit = static_cast<int>(i / c.rate);
                     const double glide = std::sin(M_PI * static_cast<double>(i % c.rate) / c.rate);
                     const double carrier =
                         c.sound ? 0.3 * glide * glide * Sine(1000 + 150 * lit, i, c.rate) : 0;
                     return carrier + noise(random);
                   });
    Recording r(dir / c.name);
    const auto [low, high] = BusyBand(r);
    EXPECT_NEAR(low, c.low, 60);
    EXPECT_NEAR(high, c.high, 60);
  }
}

}  // namespace
}  // namespace tessaro::waterfall
