// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/synthesis.h"
#include "core/synthesis_literal.h"
#include "core/wavcodec.h"
#include "core/wave.h"
#include "tests/support/sound.h"

namespace tessaro {
namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
uint16_t Le16(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}
std::string Tag(const std::vector<uint8_t>& b, size_t at) {
  return std::string(b.begin() + static_cast<ptrdiff_t>(at),
                     b.begin() + static_cast<ptrdiff_t>(at) + 4);
}

// A scratch working directory.
class Wave : public testing::Test {
 protected:
  void SetUp() override {
    dir_ =
        fs::temp_directory_path() / ("tessaro-wave-" + std::to_string(::getpid()) + "-" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path Temp() const { return dir_ / "tessaroz.tmp"; }

  fs::path dir_;
};

// The classic header, word by word as 16-bit little-endian words.
TEST_F(Wave, ClassicHeaderWords) {
  const std::array<int16_t, 22> expected = {
      0x4952, 0x4646, 17700, 1,     0x4157, 0x4556, 0x6d66, 0x2074, 16,     0,     1,
      1,      11025,  0,     22050, 0,      2,      16,     0x6164, 0x6174, 17664, 1};
  const WaveHeaderBytes h = WaveHeader(ClassicPreset.Format, 83200);
  std::array<int16_t, 22> words{};
  for (size_t i = 0; i < words.size(); ++i)
    words[i] = static_cast<int16_t>(h[2 * i] | h[2 * i + 1] << 8);
  EXPECT_EQ(words, expected);  // RIFF size 83236, data size 83200
}

TEST_F(Wave, TempWavePathJoinsWithOneSeparator) {
  EXPECT_EQ(TempWavePath("/home/ana/pics"), "/home/ana/pics/tessaroz.tmp");
  EXPECT_EQ(TempWavePath("/"), "/tessaroz.tmp");
}

// Sizes as the header words and the file hold them.
TEST_F(Wave, SizesInHeaderAndFile) {
  struct Case {
    int64_t samples;
    int16_t riffLow, riffHigh, dataLow, dataHigh;
  };
  for (const Case c : {Case{330627, 5930, 10, 5894, 10},    // 30 s, 233 rows
                       Case{10951, 21938, 0, 21902, 0},     // 1 s, 233 rows
                       Case{661500, 12316, 20, 12280, 20},  // 60 s, 1 row
                       Case{20000, -25500, 0, -25536, 0},   // low words above 32767
                       Case{0, 36, 0, 0, 0}}) {
    const auto dataSize = static_cast<uint32_t>(c.samples * 2);
    const WaveHeaderBytes h = WaveHeader(ClassicPreset.Format, dataSize);
    auto word = [&](int i) { return static_cast<int16_t>(h[2 * i] | h[2 * i + 1] << 8); };
    EXPECT_EQ(word(2), c.riffLow) << c.samples;
    EXPECT_EQ(word(3), c.riffHigh) << c.samples;
    EXPECT_EQ(word(20), c.dataLow) << c.samples;
    EXPECT_EQ(word(21), c.dataHigh) << c.samples;

    TempWave wave;
    wave.OpenTempWave(dir_.string(), ClassicPreset.Format, dataSize);
    const std::vector<int16_t> block(1000, -2);
    for (int64_t left = c.samples; left > 0; left -= 1000)
      wave.Write(std::span(block.data(), static_cast<size_t>(std::min<int64_t>(left, 1000))));
    wave.CloseTempWave();
    EXPECT_FALSE(wave.IsOpen());

    const std::vector<uint8_t> file = ReadAll(Temp());
    ASSERT_EQ(file.size(), 44 + dataSize) << c.samples;
    EXPECT_EQ(Tag(file, 0), "RIFF");
    EXPECT_EQ(Le32(file, 4), dataSize + 36);
    EXPECT_EQ(Tag(file, 8), "WAVE");
    EXPECT_EQ(Tag(file, 12), "fmt ");
    EXPECT_EQ(Le32(file, 16), 16u);
    EXPECT_EQ(Le16(file, 20), 1);  // PCM
    EXPECT_EQ(Le16(file, 22), 1);  // mono
    EXPECT_EQ(Le32(file, 24), 11025u);
    EXPECT_EQ(Le32(file, 28), 22050u);
    EXPECT_EQ(Le16(file, 32), 2);
    EXPECT_EQ(Le16(file, 34), 16);
    EXPECT_EQ(Tag(file, 36), "data");
    EXPECT_EQ(Le32(file, 40), dataSize);
  }
}

TEST_F(Wave, SamplesAreLittleEndianAndAnExistingFileIsEmptied) {
  std::ofstream(Temp()) << std::string(100000, 'x');
  TempWave wave;
  wave.OpenTempWave(dir_.string(), ClassicPreset.Format, 10);
  for (int16_t v : {int16_t{-32700}, int16_t{32700}, int16_t{1}, int16_t{-1}, int16_t{258}})
    wave.WriteWaveSample(v);
  wave.CloseTempWave();
  const std::vector<uint8_t> file = ReadAll(Temp());
  ASSERT_EQ(file.size(), 54u);
  EXPECT_EQ(std::vector<uint8_t>(file.begin() + 44, file.end()),
            (std::vector<uint8_t>{0x44, 0x80, 0xBC, 0x7F, 0x01, 0x00, 0xFF, 0xFF, 0x02, 0x01}));
}

// The synthesis writes straight into the file, in playing order.
TEST_F(Wave, SynthesisIntoTheFile) {
  ConversionParameters p;
  p.Duration = 2;
  SharedState s;
  s.Carriers = 126;
  s.LowFreq = 550;
  test::LayPicture(s, 30, 7, [](int c, int r) { return (c + 1) * (r + 1); });
  test::Prepare(p, s, 5);

  test::CollectSink expected;
  SynthesizeWaterfall(s, expected);

  TempWave wave;
  wave.OpenTempWave(dir_.string(), s.Format,
                    static_cast<uint32_t>(s.SamplesPerRow * s.PicHeight * 2));
  SynthesizeWaterfall(s, wave);
  wave.CloseTempWave();

  const std::vector<uint8_t> file = ReadAll(Temp());
  ASSERT_EQ(file.size(), 44 + expected.samples.size() * 2);
  for (size_t i = 0; i < expected.samples.size(); ++i)
    ASSERT_EQ(static_cast<int16_t>(Le16(file, 44 + 2 * i)), expected.samples[i]) << i;
}

void ExpectOpenFails(const std::string& workDir, const std::string& reason) {
  TempWave wave;
  try {
    wave.OpenTempWave(workDir);
    ADD_FAILURE() << "opened in " << workDir;
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot create file " + TempWavePath(workDir) + ": " + reason);
  }
  EXPECT_FALSE(wave.IsOpen());
}

TEST_F(Wave, CannotCreate) {
  ExpectOpenFails((dir_ / "missing").string(), "No such file or directory");
  std::ofstream(dir_ / "plain") << "x";
  ExpectOpenFails((dir_ / "plain").string(), "Not a directory");
  if (::geteuid() != 0) {  // root writes into read-only directories anyway
    fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
    ExpectOpenFails(dir_.string(), "Permission denied");
    fs::permissions(dir_, fs::perms::owner_all);
  }
}

// A link planted at the fixed name is refused, and what it points to is left
// as it was.
TEST_F(Wave, SymbolicLinkAtTheNameIsRefused) {
  const fs::path target = dir_ / "precious.txt";
  std::ofstream(target) << "keep me";
  fs::create_symlink(target, Temp());
  ExpectOpenFails(dir_.string(), "it is a symbolic link");
  EXPECT_TRUE(fs::is_symlink(Temp()));
  std::ifstream in(target);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep me");
}

// A FIFO or a device at the fixed name is refused at once: opening a FIFO
// for writing would wait for a reader for ever.
TEST_F(Wave, OnlyARegularFileIsWrittenAtTheName) {
  ASSERT_EQ(::mkfifo(Temp().c_str(), 0600), 0);
  ExpectOpenFails(dir_.string(), "it is not a regular file");
  EXPECT_TRUE(fs::is_fifo(Temp()));
  {  // with a reader waiting on the FIFO, still nothing is written into it
    const int reader = ::open(Temp().c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ExpectOpenFails(dir_.string(), "it is not a regular file");
    char byte;
    EXPECT_EQ(::read(reader, &byte, 1), 0);
    ::close(reader);
  }
}

// The one codec writes and reads any rate: a 2 s, 48000 Hz sound of a
// 400 x 10 picture (a grid the classic preset refuses) made by the same
// synthesis, written and read back.
TEST_F(Wave, AnyRateThroughTheSameSynthesisAndCodec) {
  SharedState s;
  s.Format = {.rate = 48000, .channels = 1, .type = SampleType::Int16};
  s.Raster = LevelRaster::ForGrid(400, 10);
  test::LayPicture(s, 400, 10, [](int c, int r) { return (c * 7 + r * 31) % 256; });
  const SoundGrid grid{
      .Carriers = 400, .Rows = 10, .Duration = 2, .LowFreq = 1000, .BandwidthHz = 8000};
  UniformSource rng(3);
  PrepareSynthesis(grid, s, rng);
  EXPECT_EQ(s.SamplesPerRow, 9600);
  EXPECT_NEAR(s.CarrierStep[200] * 48000 / (2 * 3.14159265358979), 5000.5, 0.5);

  test::CollectSink fast;
  SynthesizeWaterfall(s, fast);
  test::CollectSink literal;
  SynthesizeWaterfallLiteral(s, literal);
  ASSERT_EQ(fast.samples.size(), 96000u);
  EXPECT_EQ(fast.samples, literal.samples);

  TempWave wave;
  wave.OpenTempWave(dir_.string(), s.Format, static_cast<uint32_t>(fast.samples.size() * 2));
  wave.Write(fast.samples);
  wave.CloseTempWave();
  const std::vector<uint8_t> file = ReadAll(Temp());
  EXPECT_EQ(Le32(file, 24), 48000u);
  EXPECT_EQ(Le32(file, 28), 96000u);
  const SoundData back = ReadWave(Temp().string());
  EXPECT_EQ(back.format, s.Format);
  EXPECT_EQ(back.samples, fast.samples);

  // The preset still refuses what it always did: the level pass's raster
  // and the fit are the classic ones unless made larger.
  SharedState classic;
  EXPECT_EQ(classic.Raster.gridColumns(), 201);
  EXPECT_EQ(classic.Raster.gridRows(), 234);
  const LevelRaster large = LevelRaster::ForGrid(4000, 1000);
  EXPECT_EQ(large.cells.size(), 4001u * 1001u);
}

TEST_F(Wave, ReaderRefusesWhatIsNotASoundOfOurs) {
  const std::string path = (dir_ / "x.wav").string();
  auto errorOf = [&] {
    try {
      ReadWave(path);
    } catch (const std::runtime_error& e) {
      return std::string(e.what());
    }
    return std::string("read");
  };
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  EXPECT_EQ(errorOf(), path + ": not a regular file");
  fs::remove(path);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  const std::vector<int16_t> samples(100, 5);
  WriteWave(f, {.rate = 22050, .channels = 2, .type = SampleType::Int16}, samples);
  std::fclose(f);
  const SoundData stereo = ReadWave(path);
  EXPECT_EQ(stereo.format.channels, 2);
  EXPECT_EQ(stereo.format.rate, 22050);
  EXPECT_EQ(stereo.samples, samples);
  fs::resize_file(path, 100);
  EXPECT_EQ(errorOf(), path + ": the WAV file is cut short");
  std::ofstream(path) << std::string("RIFF\x04\0\0\0WAVE", 12);
  EXPECT_EQ(errorOf(), path + ": the WAV file holds no samples");
}

// A file size limit makes the writes fail part way: the loss is reported
// once, with the file's name, whether it shows while writing or on closing.
TEST_F(Wave, WriteFailuresAreReported) {
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  small.rlim_cur = 10000;
  auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const std::string message = "Cannot write file " + Temp().string() + ": File too large";
  const std::vector<int16_t> block(20000, 7);

  {  // all in the buffer: the loss shows on closing
    TempWave wave;
    wave.OpenTempWave(dir_.string());
    wave.Write(block);
    try {
      wave.CloseTempWave();
      ADD_FAILURE() << "close reported nothing";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), message);
    }
    EXPECT_FALSE(wave.IsOpen());
  }
  {  // more than the buffer: the write itself fails, later writes too
    TempWave wave;
    wave.OpenTempWave(dir_.string());
    wave.Write(block);
    try {
      wave.Write(block);
      ADD_FAILURE() << "write reported nothing";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), message);
    }
    EXPECT_THROW(wave.WriteWaveSample(1), std::runtime_error);
    EXPECT_NO_THROW(wave.CloseTempWave());  // already reported
    EXPECT_FALSE(wave.IsOpen());
    EXPECT_THROW(wave.WriteWaveSample(1), std::runtime_error);  // closed
  }

  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(fs::file_size(Temp()), 10000u);
}

}  // namespace
}  // namespace tessaro
