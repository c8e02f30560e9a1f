// SPDX-License-Identifier: GPL-3.0-or-later
// The sound drawn as a receiver's waterfall shows it, so the picture can be
// checked before it is transmitted.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/format.h"
#include "core/pages.h"

namespace tessaro::waterfall {

// The transform's size at the classic rate: bins of 5.4 Hz, a third of the
// closest carrier spacing. Other rates take the power of two nearest to the
// same bin width.
inline constexpr int SpectrogramFftSize = 2048;
int SpectrogramFftSizeFor(int32_t rate);
inline constexpr double SpectrogramRangeDb = 60;

// The spectrogram's picture: one shade, an index into SpectrogramPalette(),
// a pixel.
struct ShadeImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> shades;  // rows top first
};

struct SpectrogramLayout {
  int firstBin = 0;  // FFT bin of the leftmost column
  int width = 0;     // one column per bin from LowFreq to HighFreq
  int height = 0;    // lines, chosen so the picture keeps its proportions
  int fftSize = SpectrogramFftSize;
};

SpectrogramLayout LayoutSpectrogram(int32_t lowFreq, int32_t highFreq, int32_t carriers,
                                    int32_t picHeight,
                                    const SoundFormat& format = ClassicPreset.Format);

// How the waterfall is drawn. newestAtTop: the normal time scale, whose
// newest line is at the top; false for the inverted one. mirrored: high
// frequencies on the left, as a lower-sideband waterfall shows them.
struct SpectrogramView {
  bool newestAtTop = true;
  bool mirrored = false;
};

// The shade of a bin of power `power` when the picture's strongest bin has
// `strongest`: 0 (black) at SpectrogramRangeDb below the strongest and
// lower, or with no power; 255 (white) at the strongest; in between evenly
// by decibels.
int SpectrogramShade(double power, double strongest);

// The colours of the shades: black through blue, cyan and yellow to white.
struct PaletteColour {
  uint8_t r, g, b;
};
const std::array<PaletteColour, 256>& SpectrogramPalette();

// SpectrogramShade for one `strongest`, from a table without a logarithm:
// the shade changes at 255 power ratios, so a table over the ratio's binary
// exponent and leading bits holds one shade for nearly every cell. A cell
// with a change in it (or within a billionth of one) works the shade out.
class ShadeScale {
 public:
  explicit ShadeScale(double strongest);
  uint8_t Shade(double power) const;

 private:
  double strongest_;
  double reciprocal_;
  std::vector<uint16_t> cells_;  // the shade, or Exact
};

// The spectrogram, shaded a row at a time. The power of every line's bins
// is worked out first, by two threads taking a few lines at a time, and
// kept (as float) until the rows are shaded: the shades depend on the
// strongest bin of all.
class SpectrogramRows {
 public:
  SpectrogramRows(std::span<const int16_t> samples, const SpectrogramLayout& layout,
                  SpectrogramView view);

  const SpectrogramLayout& layout() const { return layout_; }
  // Shades row y from the top into `out` (width shades). Safe to call from
  // several threads at once.
  void Shade(int y, uint8_t* out) const;

 private:
  SpectrogramLayout layout_;
  SpectrogramView view_;
  std::vector<float, HugePageAllocator<float>> power_;  // line by line
  std::optional<ShadeScale> scale_;
};

// The whole picture at once.
ShadeImage RenderSpectrogram(std::span<const int16_t> samples, const SpectrogramLayout& layout,
                             SpectrogramView view);

// Writes the spectrogram as a PNG file into `f`. Throws std::runtime_error
// with the reason alone, or leaves the stream's error flag set.
void WritePng(std::FILE* f, const SpectrogramRows& rows);
void WritePng(std::FILE* f, const ShadeImage& image);

}  // namespace tessaro::waterfall
