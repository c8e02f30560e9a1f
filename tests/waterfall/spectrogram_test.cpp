// SPDX-License-Identifier: GPL-3.0-or-later
#include "waterfall/spectrogram.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "waterfall/fft.h"

namespace tessaro::waterfall {
namespace {

// The table gives the shade the formula gives, for every power: far from
// any change, a few units in the last place either side of each change, at
// the strongest, and below the range.
TEST(ShadeScale, GivesTheFormulasShadeEverywhere) {
  for (const double strongest : {1.0, 3.7e12, 2.5e-3}) {
    const ShadeScale scale(strongest);
    std::vector<double> powers = {0.0, strongest, strongest * 1e-7, strongest * 0x1p-20,
                                  std::nextafter(strongest, 0.0)};
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> decibels(-70, 0);
    for (int i = 0; i < 200000; ++i)
      powers.push_back(strongest * std::pow(10, decibels(random) / 10));
    // Where the formula's shade steps: found by bisection on the power.
    for (int shade = 0; shade < 255; ++shade) {
      double low = strongest * 1e-7, high = strongest;
      for (int i = 0; i < 200; ++i) {
        const double mid = low + (high - low) / 2;
        (SpectrogramShade(mid, strongest) > shade ? high : low) = mid;
      }
      double p = high;
      for (int step = 0; step < 8; ++step) p = std::nextafter(p, 0.0);
      for (int step = 0; step < 16; ++step, p = std::nextafter(p, strongest)) powers.push_back(p);
    }
    int wrong = 0;
    for (const double p : powers)
      if (scale.Shade(p) != SpectrogramShade(p, strongest) && ++wrong < 5)
        ADD_FAILURE() << "power " << p << " of " << strongest << ": table " << int(scale.Shade(p))
                      << ", formula " << SpectrogramShade(p, strongest);
    EXPECT_EQ(wrong, 0);
  }
  EXPECT_EQ(SpectrogramShade(1, 1), 255);
  EXPECT_EQ(SpectrogramShade(1e-6, 1), 0);
  EXPECT_EQ(SpectrogramShade(0.1, 0), 0);  // a silent sound is black
  EXPECT_EQ(ShadeScale(0).Shade(0), 0);
  const auto& palette = SpectrogramPalette();
  EXPECT_EQ(palette[0].r + palette[0].g + palette[0].b, 0);
  EXPECT_EQ(palette[255].r + palette[255].g + palette[255].b, 3 * 255);
}

// The rows come out in order, oriented and mirrored as asked, each pixel
// the shade of its bin in its own frame: worked out here one at a time. The
// lines are shared between two threads; each must land in its own place.
TEST(SpectrogramRows, EveryPixelIsItsFramesShade) {
  const int total = 9000;
  std::vector<int16_t> sound(total);
  std::mt19937 random(3);
  std::uniform_int_distribution<int> noise(-300, 300);
  for (int i = 0; i < total; ++i) {
    // A tone gliding upwards, loud enough to stand out from the noise.
    const double hz = 900 + 1200.0 * i / total;
    sound[i] = static_cast<int16_t>(9000 * std::sin(2 * M_PI * hz * i / 11025) + noise(random));
  }
  const SpectrogramLayout layout{.firstBin = 150, .width = 270, .height = 77};
  const int n = SpectrogramFftSize;
  const std::vector<double> window = HannWindow(n);
  RealFft fft(n);
  // The rows keep each bin's power as a float.
  std::vector<std::vector<float>> power(layout.height);
  float strongest = 0;
  for (int line = 0; line < layout.height; ++line) {
    std::vector<double> frame(n, 0.0);
    const auto centre = static_cast<int64_t>((line + 0.5) * total / layout.height);
    for (int i = 0; i < n; ++i) {
      const int64_t at = centre - n / 2 + i;
      if (at >= 0 && at < total) frame[i] = sound[at] * window[i];
    }
    std::vector<double> bins(layout.width);
    fft.Power(frame, layout.firstBin, bins);
    power[line].assign(bins.begin(), bins.end());
    strongest = std::max(strongest, *std::max_element(power[line].begin(), power[line].end()));
  }

  for (const SpectrogramView view :
       {SpectrogramView{true, false}, SpectrogramView{false, false}, SpectrogramView{true, true}}) {
    const ShadeImage image = RenderSpectrogram(sound, layout, view);
    ASSERT_EQ(image.width, layout.width);
    ASSERT_EQ(image.height, layout.height);
    int wrong = 0;
    for (int y = 0; y < layout.height; ++y)
      for (int x = 0; x < layout.width; ++x) {
        const int line = view.newestAtTop ? layout.height - 1 - y : y;
        const int bin = view.mirrored ? layout.width - 1 - x : x;
        const int expected = SpectrogramShade(power[line][bin], strongest);
        if (image.shades[static_cast<size_t>(y) * layout.width + x] != expected && ++wrong < 5)
          ADD_FAILURE() << "row " << y << " column " << x << " (newest at top " << view.newestAtTop
                        << ", mirrored " << view.mirrored << ")";
      }
    EXPECT_EQ(wrong, 0);
  }
  // A picture of one line; one past the last bin of the transform.
  EXPECT_EQ(RenderSpectrogram(sound, {150, 10, 1}, {}).shades.size(), 10u);
  const ShadeImage beyond = RenderSpectrogram(sound, {1020, 10, 3}, {});
  EXPECT_EQ(std::count(beyond.shades.begin(), beyond.shades.end(), 0), 3 * (1020 + 10 - 1025));
}

uint32_t BigEndian(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// What WritePng writes, kept in memory.
std::vector<uint8_t> PngBytes(const ShadeImage& image, Deflater deflater) {
  char* data = nullptr;
  size_t size = 0;
  std::FILE* f = open_memstream(&data, &size);
  if (f == nullptr) return {};
  WritePng(f, image, deflater);
  std::fclose(f);
  std::vector<uint8_t> bytes(data, data + size);
  std::free(data);
  return bytes;
}

// The file read back by the format's own rules: every chunk's CRC, the
// palette, one zlib stream across the IDAT chunks (its Adler-32 checked by
// inflating it), each row "up"-filtered; a small picture and one of several
// IDAT chunks; deflated by igzip (where the build has it) and by zlib, the
// fallback, to the same pixels.
TEST(WritePng, WritesAPalettePictureByTheFormatsRules) {
  if (!HaveIgzip()) std::printf("this build has no igzip: zlib is checked twice\n");
  for (const Deflater deflater : {Deflater::Fastest, Deflater::Zlib})
    for (const auto& [width, height] : {std::pair{10, 5}, std::pair{600, 301}}) {
      SCOPED_TRACE(deflater == Deflater::Zlib ? "zlib" : "the fastest deflater");
      ShadeImage image;
      image.width = width;
      image.height = height;
      std::mt19937 random(width);
      for (int i = 0; i < width * height; ++i)
        image.shades.push_back(static_cast<uint8_t>(i % 7 == 0 ? random() : i / width));
      const std::vector<uint8_t> file = PngBytes(image, deflater);
      ASSERT_GE(file.size(), 8u);
      EXPECT_EQ(std::memcmp(file.data(), "\x89PNG\r\n\x1a\n", 8), 0);
      std::vector<std::string> types;
      std::vector<uint8_t> palette, deflated;
      for (size_t at = 8; at + 12 <= file.size();) {
        const uint32_t size = BigEndian(&file[at]);
        ASSERT_LE(at + 12 + size, file.size());
        const std::string type(reinterpret_cast<const char*>(&file[at + 4]), 4);
        EXPECT_EQ(BigEndian(&file[at + 8 + size]),
                  crc32(crc32(0, nullptr, 0), &file[at + 4], size + 4))
            << type << " at " << at;
        if (types.empty() || types.back() != type) types.push_back(type);
        const uint8_t* data = &file[at + 8];
        if (type == "PLTE") palette.assign(data, data + size);
        if (type == "IDAT") deflated.insert(deflated.end(), data, data + size);
        at += 12 + size;
      }
      EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "PLTE", "IDAT", "IEND"}));
      ASSERT_EQ(palette.size(), 768u);
      EXPECT_EQ(palette[3 * 200 + 1], SpectrogramPalette()[200].g);

      const size_t stride = static_cast<size_t>(width) + 1;
      std::vector<uint8_t> filtered(stride * height + 1);
      uLongf size = filtered.size();
      ASSERT_EQ(uncompress(filtered.data(), &size, deflated.data(), deflated.size()), Z_OK)
          << width << " x " << height;
      ASSERT_EQ(size, stride * height);
      std::vector<uint8_t> above(width, 0);
      for (int y = 0; y < height; ++y) {
        ASSERT_EQ(filtered[y * stride], 2) << "row " << y;
        for (int x = 0; x < width; ++x) above[x] += filtered[y * stride + 1 + x];
        ASSERT_TRUE(std::equal(above.begin(), above.end(), image.shades.begin() + y * width))
            << "row " << y << " of " << width << " x " << height;
      }
    }
}

}  // namespace
}  // namespace tessaro::waterfall
