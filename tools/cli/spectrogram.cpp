#include "tools/cli/spectrogram.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <complex>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "core/params.h"
#include "tools/cli/analysis.h"
#include "tools/cli/output.h"

namespace tessaro::cli {
namespace {

struct Stop {
  double at;
  uint8_t r, g, b;
};
// Black through blue, cyan and yellow to white.
constexpr Stop kColours[] = {
    {0.00, 0, 0, 0},     {0.30, 0, 0, 170},     {0.55, 0, 190, 255},
    {0.80, 255, 230, 0}, {1.00, 255, 255, 255},
};

void Colour(double level, uint8_t* out) {
  level = std::clamp(level, 0.0, 1.0);
  size_t i = 1;
  while (i + 1 < std::size(kColours) && level > kColours[i].at) ++i;
  const Stop& a = kColours[i - 1];
  const Stop& b = kColours[i];
  const double t = (level - a.at) / (b.at - a.at);
  out[0] = static_cast<uint8_t>(std::lround(a.r + (b.r - a.r) * t));
  out[1] = static_cast<uint8_t>(std::lround(a.g + (b.g - a.g) * t));
  out[2] = static_cast<uint8_t>(std::lround(a.b + (b.b - a.b) * t));
}

// What libpng's error callback saw: its message and errno at that moment.
struct PngFailure {
  char message[200] = "";
  int error = 0;
};

[[noreturn]] void OnPngError(png_structp png, png_const_charp message) {
  auto* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
  failure->error = errno;
  std::snprintf(failure->message, sizeof failure->message, "%s", message);
  png_longjmp(png, 1);
}

// libpng reports errors by longjmp; nothing with a destructor lives in here.
bool WritePngStream(std::FILE* f, const RgbImage& image, PngFailure* failure) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, failure, OnPngError, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    std::snprintf(failure->message, sizeof failure->message, "out of memory");
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, f);
  // zlib's fastest level and one filter, "up": a line of a waterfall is
  // much like the one above it. Together about a fifth of the time of the
  // defaults, which took most of a converter run for a file 3 to 20% smaller.
  png_set_compression_level(png, 1);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
               static_cast<png_uint_32>(image.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < image.height; ++y)
    png_write_row(png, image.rgb.data() + static_cast<size_t>(y) * image.width * 3);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

SpectrogramLayout LayoutSpectrogram(int32_t lowFreq, int32_t highFreq, int32_t carriers,
                                    int32_t picHeight) {
  const int64_t n = SpectrogramFftSize;
  SpectrogramLayout l;
  l.firstBin = static_cast<int>(lowFreq * n / SampleRate);                             // floor
  const int lastBin = static_cast<int>((highFreq * n + SampleRate - 1) / SampleRate);  // ceil
  l.width = lastBin - l.firstBin + 1;
  // A picture row as tall as a carrier is wide.
  l.height = std::max<int>(
      1, static_cast<int>(std::lround(static_cast<double>(picHeight) * l.width / carriers)));
  return l;
}

RgbImage RenderSpectrogram(std::span<const int16_t> samples, const SpectrogramLayout& layout,
                           bool newestAtTop) {
  const int n = SpectrogramFftSize;
  const std::vector<double> window = HannWindow(n);
  std::vector<double> frame(n);
  std::vector<std::complex<double>> bins(n / 2 + 1);
  RealFft fft(n);
  std::vector<double> power(static_cast<size_t>(layout.width) * layout.height);
  const double total = static_cast<double>(samples.size());
  double strongest = 0;
  for (int line = 0; line < layout.height; ++line) {
    // Frame centred on the line's moment; silence beyond the file's ends.
    const auto centre = static_cast<int64_t>((line + 0.5) * total / layout.height);
    const int64_t start = centre - n / 2;
    for (int i = 0; i < n; ++i) {
      const int64_t at = start + i;
      frame[i] =
          at >= 0 && at < static_cast<int64_t>(samples.size()) ? samples[at] * window[i] : 0.0;
    }
    fft.Transform(frame, bins);
    // Line 0 is the oldest: at the bottom of a normal waterfall.
    const int y = newestAtTop ? layout.height - 1 - line : line;
    for (int x = 0; x < layout.width; ++x) {
      const int bin = layout.firstBin + x;
      const double p = bin <= n / 2 ? std::norm(bins[bin]) : 0.0;
      power[static_cast<size_t>(y) * layout.width + x] = p;
      strongest = std::max(strongest, p);
    }
  }

  RgbImage image;
  image.width = layout.width;
  image.height = layout.height;
  image.rgb.resize(power.size() * 3);
  for (size_t i = 0; i < power.size(); ++i) {
    double level = 0;
    if (strongest > 0 && power[i] > 0)
      level = 1 + 10 * std::log10(power[i] / strongest) / SpectrogramRangeDb;
    Colour(level, &image.rgb[i * 3]);
  }
  return image;
}

void WritePng(const std::string& path, const RgbImage& image) {
  WriteFileAtomically(path, [&](std::FILE* f) {
    PngFailure failure;
    if (WritePngStream(f, image, &failure)) return;
    // The system's reason where there is one; libpng's words say where.
    std::string reason = failure.message;
    if (failure.error != 0) reason = std::strerror(failure.error) + (" (libpng: " + reason + ")");
    throw std::runtime_error(reason);
  });
}

}  // namespace tessaro::cli
