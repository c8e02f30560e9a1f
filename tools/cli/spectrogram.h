// The sound drawn as a receiver's waterfall shows it, so the picture can be
// checked before it is transmitted.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tessaro::cli {

inline constexpr int SpectrogramFftSize = 2048;
inline constexpr double SpectrogramRangeDb = 60;

struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // rows top first, 3 bytes a pixel
};

struct SpectrogramLayout {
  int firstBin = 0;  // FFT bin of the leftmost column
  int width = 0;     // one column per bin from LowFreq to HighFreq
  int height = 0;    // lines, chosen so the picture keeps its proportions
};

SpectrogramLayout LayoutSpectrogram(int32_t lowFreq, int32_t highFreq, int32_t carriers,
                                    int32_t picHeight);

// newestAtTop: the waterfall of the normal time scale, whose newest line is
// drawn at the top; false for the inverted one.
RgbImage RenderSpectrogram(std::span<const int16_t> samples, const SpectrogramLayout& layout,
                           bool newestAtTop);

// Throws std::runtime_error naming the file.
void WritePng(const std::string& path, const RgbImage& image);

}  // namespace tessaro::cli
