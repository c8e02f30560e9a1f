// Fixture files and reference pictures for the reader tests.
#pragma once

#include <cctype>
#include <cstdint>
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

// A decoded reference: 8-bit PGM (P5), PPM (P6) or PAM (P7: GRAYSCALE, RGB,
// RGB_ALPHA). Alpha is 255 where the file has none.
struct Reference {
  int width = 0;
  int height = 0;
  std::vector<Rgb> rgb;
  std::vector<uint8_t> alpha;
};

inline Reference LoadReference(const std::string& relative) {
  const std::vector<uint8_t> bytes = LoadFixture(relative);
  std::string text(bytes.begin(), bytes.end());
  Reference ref;
  int channels = 0, maxval = 0;
  size_t pos = 0;
  auto word = [&] {
    while (pos < text.size() &&
           (std::isspace(static_cast<unsigned char>(text[pos])) || text[pos] == '#')) {
      if (text[pos] == '#')
        pos = text.find('\n', pos);
      else
        ++pos;
    }
    const size_t start = pos;
    while (pos < text.size() && !std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
    return text.substr(start, pos - start);
  };
  const std::string magic = word();
  if (magic == "P5" || magic == "P6") {
    ref.width = std::stoi(word());
    ref.height = std::stoi(word());
    maxval = std::stoi(word());
    channels = magic == "P5" ? 1 : 3;
  } else if (magic == "P7") {
    for (std::string w = word(); w != "ENDHDR"; w = word()) {
      if (w == "WIDTH") ref.width = std::stoi(word());
      if (w == "HEIGHT") ref.height = std::stoi(word());
      if (w == "DEPTH") channels = std::stoi(word());
      if (w == "MAXVAL") maxval = std::stoi(word());
      if (w == "TUPLTYPE") word();
    }
  } else {
    throw std::runtime_error(relative + ": not a PGM, PPM or PAM file");
  }
  if (maxval != 255) throw std::runtime_error(relative + ": maxval is not 255");
  ++pos;  // the single white space before the samples
  const size_t n = static_cast<size_t>(ref.width) * ref.height;
  if (text.size() - pos < n * channels) throw std::runtime_error(relative + ": truncated");
  const auto* p = reinterpret_cast<const uint8_t*>(text.data() + pos);
  for (size_t i = 0; i < n; ++i, p += channels) {
    if (channels <= 2)
      ref.rgb.push_back(Rgb{p[0], p[0], p[0]});
    else
      ref.rgb.push_back(Rgb{p[0], p[1], p[2]});
    ref.alpha.push_back(channels == 2 ? p[1] : channels == 4 ? p[3] : 255);
  }
  return ref;
}

inline std::string Describe(Rgb c) {
  std::ostringstream s;
  s << "(" << int(c.r) << "," << int(c.g) << "," << int(c.b) << ")";
  return s.str();
}

// Empty when the picture shows the reference, else where it first differs.
// Pixels with alpha 0 in the reference are expected in `transparent`.
inline std::string Difference(const Picture& pic, const Reference& ref,
                              const Rgb* transparent = nullptr) {
  if (pic.width != ref.width || pic.height != ref.height)
    return "size " + std::to_string(pic.width) + "x" + std::to_string(pic.height) + ", reference " +
           std::to_string(ref.width) + "x" + std::to_string(ref.height);
  for (int y = 0; y < pic.height; ++y)
    for (int x = 0; x < pic.width; ++x) {
      const size_t i = static_cast<size_t>(y) * ref.width + x;
      const Rgb want = transparent && ref.alpha[i] == 0 ? *transparent : ref.rgb[i];
      const Rgb got = pic.at(x, y);
      if (!(got == want))
        return "pixel (" + std::to_string(x) + "," + std::to_string(y) + ") is " + Describe(got) +
               ", reference " + Describe(want);
    }
  return {};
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

}  // namespace tessaro::test
