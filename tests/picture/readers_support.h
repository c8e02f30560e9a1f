// SPDX-License-Identifier: GPL-3.0-or-later
// Shared by the reader and facility tests: fixture files and reference
// pictures stored as PGM, PPM or PAM.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "picture/picture.h"

namespace tessaro::test {

inline std::string FixturePath(const std::string& relative) {
  return std::string(TESSARO_FIXTURES) + "/" + relative;
}

inline std::vector<uint8_t> LoadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::vector<uint8_t> LoadFixture(const std::string& relative) {
  return LoadFile(FixturePath(relative));
}

// A reference picture, every sample brought to 8 bits: 16-bit samples keep
// their high byte, fewer bits are stretched to 0..255. Alpha is 255 where
// the file has none.
struct Reference {
  int width = 0, height = 0, depth = 0;  // depth: samples per pixel
  std::vector<uint8_t> samples;

  uint8_t at(int x, int y, int c) const { return samples[(size_t(y) * width + x) * depth + c]; }
  Rgb rgb(int x, int y) const {
    if (depth <= 2) return Rgb{at(x, y, 0), at(x, y, 0), at(x, y, 0)};
    return Rgb{at(x, y, 0), at(x, y, 1), at(x, y, 2)};
  }
  int alpha(int x, int y) const {
    return depth == 2 ? at(x, y, 1) : depth == 4 ? at(x, y, 3) : 255;
  }
};

// Reads a P5, P6 or P7 fixture.
inline Reference LoadReference(const std::string& relative) {
  const std::vector<uint8_t> data = LoadFixture(relative);
  Reference ref;
  size_t pos = 0;
  auto token = [&]() {
    while (pos < data.size()) {
      if (data[pos] == '#')
        while (pos < data.size() && data[pos] != '\n') ++pos;
      else if (std::isspace(data[pos]))
        ++pos;
      else
        break;
    }
    std::string t;
    while (pos < data.size() && !std::isspace(data[pos])) t += static_cast<char>(data[pos++]);
    return t;
  };
  const std::string magic = token();
  int maxval = 0;
  if (magic == "P7") {
    for (std::string key = token(); key != "ENDHDR" && !key.empty(); key = token()) {
      if (key == "WIDTH")
        ref.width = std::stoi(token());
      else if (key == "HEIGHT")
        ref.height = std::stoi(token());
      else if (key == "DEPTH")
        ref.depth = std::stoi(token());
      else if (key == "MAXVAL")
        maxval = std::stoi(token());
      else if (key == "TUPLTYPE")
        token();
    }
  } else if (magic == "P5" || magic == "P6") {
    ref.width = std::stoi(token());
    ref.height = std::stoi(token());
    maxval = std::stoi(token());
    ref.depth = magic == "P5" ? 1 : 3;
  } else {
    throw std::runtime_error(relative + ": not a PGM, PPM or PAM file");
  }
  if (maxval < 1 || maxval > 65535) throw std::runtime_error(relative + ": bad maxval");
  ++pos;  // the single white-space character before the samples
  const size_t count = size_t(ref.width) * ref.height * ref.depth;
  const size_t bytes = maxval > 255 ? 2 : 1;
  if (data.size() < pos + count * bytes) throw std::runtime_error(relative + ": truncated");
  ref.samples.resize(count);
  for (size_t i = 0; i < count; ++i) {
    const unsigned v = data[pos + i * bytes];
    ref.samples[i] = bytes == 2 ? uint8_t(v) : uint8_t(v * 255 / maxval);
  }
  return ref;
}

inline std::string Describe(Rgb c) {
  std::ostringstream s;
  s << "(" << int(c.r) << "," << int(c.g) << "," << int(c.b) << ")";
  return s.str();
}

// Empty when the picture shows the reference exactly, else where it first
// differs. Pixels with alpha 0 in the reference are expected in
// `transparent`.
inline std::string Difference(const Picture& pic, const Reference& ref,
                              const Rgb* transparent = nullptr) {
  if (pic.width != ref.width || pic.height != ref.height)
    return "size " + std::to_string(pic.width) + "x" + std::to_string(pic.height) + ", reference " +
           std::to_string(ref.width) + "x" + std::to_string(ref.height);
  for (int y = 0; y < pic.height; ++y)
    for (int x = 0; x < pic.width; ++x) {
      const Rgb want = transparent && ref.alpha(x, y) == 0 ? *transparent : ref.rgb(x, y);
      const Rgb got = pic.at(x, y);
      if (!(got == want))
        return "pixel (" + std::to_string(x) + "," + std::to_string(y) + ") is " + Describe(got) +
               ", reference " + Describe(want);
    }
  return {};
}

// Compares every pixel's colour (and alpha, for pictures with alpha) with
// the reference, allowing `tolerance` per channel. Reports the first few
// differences only.
inline void ExpectMatches(const Picture& pic, const Reference& ref, int tolerance,
                          const std::string& what) {
  ASSERT_EQ(pic.width, ref.width) << what;
  ASSERT_EQ(pic.height, ref.height) << what;
  int reported = 0;
  for (int y = 0; y < pic.height && reported < 5; ++y)
    for (int x = 0; x < pic.width && reported < 5; ++x) {
      const Rgb got = pic.at(x, y), want = ref.rgb(x, y);
      const bool close = std::abs(got.r - want.r) <= tolerance &&
                         std::abs(got.g - want.g) <= tolerance &&
                         std::abs(got.b - want.b) <= tolerance;
      bool alphaClose = true;
      if (pic.format == PixelFormat::Bgra32)
        alphaClose = std::abs(pic.row(y)[x * 4 + 3] - ref.alpha(x, y)) <= tolerance;
      if (!close || !alphaClose) {
        ++reported;
        ADD_FAILURE() << what << " at (" << x << ", " << y << "): got " << int(got.r) << ","
                      << int(got.g) << "," << int(got.b) << " want " << int(want.r) << ","
                      << int(want.g) << "," << int(want.b)
                      << (alphaClose ? "" : " (alpha differs)");
      }
    }
}

// The message of the PictureError that f throws, or a note that it threw
// none (or something else).
template <typename F>
std::string ErrorOf(F&& f) {
  try {
    f();
  } catch (const PictureError& e) {
    return e.what();
  } catch (const std::exception& e) {
    return std::string("not a PictureError: ") + e.what();
  }
  return "no error";
}

// Names a table test's cases by their `name` field.
struct CaseName {
  template <typename Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
    return info.param.name;
  }
};

}  // namespace tessaro::test
