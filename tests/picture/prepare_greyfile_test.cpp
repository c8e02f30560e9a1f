// SPDX-License-Identifier: GPL-3.0-or-later
// The grey working file: layout, round trip, a reference decoder, a planted
// link, and damaged files.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <vector>

#include "picture/greyfile.h"
#include "prepare_testutil.h"

namespace tessaro {
namespace {

using testing::TempDir;

// Returns the whole file as bytes; a file that cannot be opened yields an empty vector.
std::vector<uint8_t> Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Truncates and overwrites, so each damaged variant replaces the previous one completely.
void Spit(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Every byte different, so that a swapped channel or row shows.
Picture Pattern(int32_t w, int32_t h) {
  Picture p = Picture::Make(w, h, PixelFormat::Bgr24, SourceDepth::Bits24);
  // Byte i is (i * 7 + 3) mod 256. Because 7 is odd, any 256 consecutive bytes are all different;
  // the first three are 3, 10 and 17.
  for (size_t i = 0; i < p.pixels.size(); ++i) p.pixels[i] = static_cast<uint8_t>(i * 7 + 3);
  return p;
}

TEST(GreyBitmap, RoundTripsEverySize) {
  TempDir dir;
  const std::string path = dir.File(TempBitmapName);
  // Widths 1, 3, 5 and 125 give rows of 3, 9, 15 and 375 bytes, all needing padding to a multiple
  // of four. 200 x 233 is the largest picture the other tests use, and three sizes have no pixels
  // at all.
  for (auto [w, h] : {std::pair{1, 1},
                      {3, 2},
                      {4, 3},
                      {5, 1},
                      {125, 94},
                      {200, 233},
                      {126, 0},
                      {0, 94},
                      {0, 0}}) {
    const Picture in = Pattern(w, h);
    WriteGreyBitmap(path, in);
    const auto out = ReadGreyBitmap(path);
    ASSERT_TRUE(out) << w << "x" << h;
    EXPECT_EQ(out->width, w);
    EXPECT_EQ(out->height, h);
    EXPECT_EQ(out->format, PixelFormat::Bgr24);
    // Every channel differs in Pattern, so matching bytes show the file keeps each pixel's three
    // bytes unchanged.
    EXPECT_EQ(out->pixels, in.pixels) << w << "x" << h;
  }
}

TEST(GreyBitmap, HeaderAndRowLayout) {
  TempDir dir;
  const std::string path = dir.File(TempBitmapName);
  // Three pixels make a 9-byte row padded to 12, so the file is 54 + 2 * 12 = 78 bytes.
  Picture p = Picture::Make(3, 2, PixelFormat::Bgr24, SourceDepth::Bits24);
  for (int x = 0; x < 3; ++x)
    for (int k = 0; k < 3; ++k) {
      p.row(0)[3 * x + k] = static_cast<uint8_t>(10 + x);  // top
      p.row(1)[3 * x + k] = static_cast<uint8_t>(20 + x);  // bottom
    }
  WriteGreyBitmap(path, p);
  // Little-endian fields: file size 78, pixel offset 54, a 40-byte information header, width 3, a
  // positive height of 2 (rows stored bottom up), one plane, 24 bits, no compression, image size
  // 24, and the rest zero.
  const std::vector<uint8_t> want = {
      'B', 'M', 78, 0,  0,  0,  0,  0,  0,  0, 54, 0, 0, 0,  // file header
      40,  0,   0,  0,  3,  0,  0,  0,  2,  0, 0,  0, 1, 0, 24, 0, 0, 0, 0, 0, 24,
      0,   0,   0,  0,  0,  0,  0,  0,  0,  0, 0,  0, 0, 0, 0,  0, 0, 0, 0,  // information header
      20,  20,  20, 21, 21, 21, 22, 22, 22, 0, 0,  0,  // bottom row first, padded
      10,  10,  10, 11, 11, 11, 12, 12, 12, 0, 0,  0};
  EXPECT_EQ(Slurp(path), want);
}

// An independent decoder reads the same pixels.
TEST(GreyBitmap, ReferenceDecoderAgrees) {
  // The check needs netpbm's bmptopnm; without it the test is skipped.
  if (std::system("command -v bmptopnm >/dev/null 2>&1") != 0) GTEST_SKIP() << "no bmptopnm";
  TempDir dir;
  const std::string bmp = dir.File(TempBitmapName);
  const std::string pnm = dir.File("ref.pnm");
  // A width of 7 gives 21-byte rows padded to 24, which exercises padding in the other decoder.
  const Picture p = testing::GreyPicture(7, 5, {0, 1, 37, 128, 200, 254, 255, 90});
  WriteGreyBitmap(bmp, p);
  ASSERT_EQ(std::system(("bmptopnm '" + bmp + "' > '" + pnm + "' 2>/dev/null").c_str()), 0);

  std::ifstream in(pnm, std::ios::binary);
  std::string magic;
  int w = 0, h = 0, maxval = 0;
  in >> magic >> w >> h >> maxval;
  // Skips the single whitespace byte that separates the PNM header from the raster.
  in.get();
  ASSERT_EQ(w, 7);
  ASSERT_EQ(h, 5);
  ASSERT_EQ(maxval, 255);
  // The decoder may write the picture as colour (P6) or greyscale (P5), so either is accepted.
  const int channels = magic == "P6" ? 3 : magic == "P5" ? 1 : 0;
  ASSERT_NE(channels, 0) << magic;
  std::vector<uint8_t> px(static_cast<size_t>(w * h * channels));
  in.read(reinterpret_cast<char*>(px.data()), static_cast<std::streamsize>(px.size()));
  for (int i = 0; i < w * h; ++i)
    for (int k = 0; k < channels; ++k) ASSERT_EQ(px[i * channels + k], p.pixels[3 * i]) << i;
}

TEST(GreyBitmap, WriteFailureNamesThePath) {
  TempDir dir;
  std::filesystem::create_directory(dir.path() / "a directory");
  // A path whose parent directory does not exist, and a path that is itself a directory: both must
  // fail with the path in the message.
  for (const std::string& path :
       {dir.File("missing/" + std::string(TempBitmapName)), dir.File("a directory")}) {
    try {
      WriteGreyBitmap(path, Pattern(2, 2));
      ADD_FAILURE() << "no error for " << path;
    } catch (const PictureError& e) {
      EXPECT_EQ(std::string(e.what()), "Cannot create file " + path);
    }
  }
}

// A link planted at the file's name is replaced, never written through.
TEST(GreyBitmap, PlantedLinkIsNotFollowed) {
  TempDir dir;
  const std::string path = dir.File(TempBitmapName);
  const std::string victim = dir.File("victim.txt");
  Spit(victim, {'k', 'e', 'e', 'p'});
  // The link points at an unrelated file. After the write, that file must still say "keep" and the
  // name must be a regular file holding the new picture.
  std::filesystem::create_symlink(victim, path);
  WriteGreyBitmap(path, Pattern(3, 3));
  EXPECT_EQ(Slurp(victim), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
  EXPECT_FALSE(std::filesystem::is_symlink(path));
  ASSERT_TRUE(ReadGreyBitmap(path));
  EXPECT_EQ(ReadGreyBitmap(path)->pixels, Pattern(3, 3).pixels);
}

TEST(GreyBitmap, MissingFileIsNothing) {
  TempDir dir;
  EXPECT_FALSE(ReadGreyBitmap(dir.File(TempBitmapName)));
}

// Writes v little-endian at byte offset at, matching the BMP header fields.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

TEST(GreyBitmap, DamagedFilesAreRefused) {
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> damage;
    const char* why;
  };
  // Damage the good 78-byte file at fixed header offsets: 2 file size, 10 pixel offset, 14
  // information header size, 18 width, 22 height, 26 planes, 28 bits, 30 compression, 34 image
  // size. 0xFFFFFFFD and 0xFFFFFFFE read as -3 and -2. "cut short" makes the size field agree with
  // a 70-byte file that holds fewer than the 54 + 24 bytes needed. An offset of 60 leaves room for
  // only 18 of the 24 pixel bytes. "wide" and "huge" zero the image size so that the missing pixel
  // data is what gets reported.
  const Case cases[] = {
      {"too short", [](auto& b) { b.resize(53); }, "too short"},
      {"empty", [](auto& b) { b.clear(); }, "too short"},
      {"magic", [](auto& b) { b[0] = 'X'; }, "not a BMP"},
      {"size field", [](auto& b) { Put32(b, 2, 79); }, "file size"},
      {"trailing byte", [](auto& b) { b.push_back(0); }, "file size"},
      {"cut short", [](auto& b) { b.resize(70), Put32(b, 2, 70); }, "cut short"},
      {"offset inside header", [](auto& b) { Put32(b, 10, 10); }, "pixel offset"},
      {"offset past end", [](auto& b) { Put32(b, 10, 1000); }, "pixel offset"},
      {"offset leaves too little", [](auto& b) { Put32(b, 10, 60); }, "cut short"},
      {"info header", [](auto& b) { Put32(b, 14, 12); }, "information header"},
      {"negative width", [](auto& b) { Put32(b, 18, 0xFFFFFFFD); }, "negative"},
      {"negative height", [](auto& b) { Put32(b, 22, 0xFFFFFFFE); }, "negative"},
      {"planes", [](auto& b) { b[26] = 2; }, "24-bit"},
      {"8 bits", [](auto& b) { b[28] = 8; }, "24-bit"},
      {"compressed", [](auto& b) { b[30] = 1; }, "24-bit"},
      {"image size", [](auto& b) { Put32(b, 34, 12); }, "image size"},
      {"wide", [](auto& b) { Put32(b, 18, 1000), Put32(b, 34, 0); }, "cut short"},
      {"huge", [](auto& b) { Put32(b, 18, 0x7FFFFFFF), Put32(b, 22, 0x7FFFFFFF), Put32(b, 34, 0); },
       "cut short"},
  };
  TempDir dir;
  const std::string path = dir.File(TempBitmapName);
  WriteGreyBitmap(path, Pattern(3, 2));
  const std::vector<uint8_t> good = Slurp(path);
  // 54 header bytes plus two padded rows of 12.
  ASSERT_EQ(good.size(), 78u);
  for (const Case& c : cases) {
    // Each case starts from a fresh copy of the good bytes, so the damage never combines.
    std::vector<uint8_t> bytes = good;
    c.damage(bytes);
    Spit(path, bytes);
    try {
      ReadGreyBitmap(path);
      ADD_FAILURE() << c.name << ": read";
    } catch (const PictureError& e) {
      // Only the short fragment must appear in the message, not the whole text.
      EXPECT_NE(std::string(e.what()).find(c.why), std::string::npos) << c.name << ": " << e.what();
    }
  }
}

// Things that are not files at the name: refused at once, never waited on.
TEST(GreyBitmap, NonFilesAreRefused) {
  TempDir dir;
  const std::string fifo = dir.File("fifo.bmp");
  // Opening a FIFO for reading blocks until a writer appears, so the reader must refuse it by its
  // kind before opening it. A directory is refused as well.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_THROW(ReadGreyBitmap(fifo), PictureError);
  EXPECT_THROW(ReadGreyBitmap(dir.path().string()), PictureError);
}

}  // namespace
}  // namespace tessaro
