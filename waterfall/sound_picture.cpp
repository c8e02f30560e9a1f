// SPDX-License-Identifier: GPL-3.0-or-later
#include "waterfall/sound_picture.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <functional>
#include <stdexcept>

#include "picture/limits.h"
#include "waterfall/fft.h"

namespace tessaro::waterfall {
namespace {

// Bounds on the frame size ShapeAnalysis picks; rounding the clamped value up to a power of two
// keeps it between them.
constexpr int MinFft = 256;
constexpr int MaxFft = 65536;
// The level given to zero power, so log10 never sees zero; AutoRange and BusyBand take a peak at
// or under it as silence.
constexpr double SilentDb = -300;

// "%g" gives up to six significant digits without trailing zeros, so 1500 prints as "1500" and
// 0.25 as "0.25".
std::string Number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

// The bins of one frequency pixel and their weights: where the pixel spans
// a bin or more, its strongest bin (each weighed by how much of it the
// pixel covers), as a receiver's waterfall shows it: a carrier keeps its
// brightness however wide the pixels it falls in (a log axis's high ones),
// where a mean would dim it by their width. Else the power interpolated at
// its centre. No bin is skipped.
struct PixelBins {
  int first = 0;
  std::vector<float> weights;
  bool strongest = false;
};

// For each frequency pixel, its two edges are turned into bin positions (Hz over binHz), spaced
// evenly or by equal ratios between low and high. For example, with a linear axis over 0..4000 Hz,
// 100 pixels and binHz 10, pixel 3 spans bins 12..16: it reads bins 12..16 with weights 0.5, 1, 1,
// 1, 0.5.
std::vector<PixelBins> MapBins(const AnalysisShape& s, FrequencyAxis axis) {
  std::vector<PixelBins> map(static_cast<size_t>(s.frequencyPixels));
  const int lastBin = s.fftSize / 2;
  // Used only on a log axis, where ShapeAnalysis has made low above zero.
  const double ratio = s.high / s.low;
  for (int y = 0; y < s.frequencyPixels; ++y) {
    const auto edge = [&](int i) {
      const double t = static_cast<double>(i) / s.frequencyPixels;
      return (axis == FrequencyAxis::Log ? s.low * std::pow(ratio, t)
                                         : s.low + t * (s.high - s.low)) /
             s.binHz;
    };
    const double a = edge(y), b = edge(y + 1);
    PixelBins& p = map[static_cast<size_t>(y)];
    // A pixel at least a bin wide takes its strongest covered bin.
    if (b - a >= 1) {
      // floor(a + 0.5) is the bin whose half-bin range holds a, and likewise for b. Both are kept
      // within 0..lastBin.
      const int k0 = std::max(0, static_cast<int>(std::floor(a + 0.5)));
      const int k1 = std::min(lastBin, static_cast<int>(std::ceil(b - 0.5)));
      p.first = k0;
      p.strongest = true;
      for (int k = k0; k <= k1; ++k) {
        // The part of bin k's range [k-0.5, k+0.5] inside the pixel; end bins that are only partly
        // covered weigh less.
        const double overlap = std::min(b, k + 0.5) - std::max(a, k - 0.5);
        p.weights.push_back(static_cast<float>(std::clamp(overlap, 0.0, 1.0)));
      }
    } else {
      // A pixel narrower than a bin is interpolated at its centre. For example, c = 12.3 gives
      // weights 0.7 for bin 12 and 0.3 for bin 13. Clamping k0 to lastBin - 1 keeps k0 + 1 a real
      // bin.
      const double c = (a + b) / 2;
      const int k0 = std::clamp(static_cast<int>(std::floor(c)), 0, lastBin - 1);
      const double frac = std::clamp(c - k0, 0.0, 1.0);
      p.first = k0;
      p.weights = {static_cast<float>(1 - frac), static_cast<float>(frac)};
    }
  }
  return map;
}

// The recording's samples around a frame, read as the frames move on;
// zero before its start and after its end.
class Window {
 public:
  // There is one lane a channel when each is analysed apart, else a single lane of the channels'
  // mean. A negative first is clamped to 0, so Take gives zeros for the samples before the start.
  Window(Recording& r, bool eachChannel, int64_t first)
      : r_(r), lanes_(eachChannel ? r.channels() : 1), buffers_(lanes_) {
    start_ = std::clamp<int64_t>(first, 0, r.frames());
    r_.Seek(start_);
    block_.resize(static_cast<size_t>(8192) * r.channels());
  }
  int lanes() const { return lanes_; }

  // Samples from..from+n of a lane into out.
  void Take(int lane, int64_t from, int n, double* out) {
    // Reads on until from + n is held or the recording ends. Any position outside what is held
    // gives 0.
    Fill(from + n);
    const std::vector<float>& b = buffers_[lane];
    for (int i = 0; i < n; ++i) {
      const int64_t at = from + i - start_;
      out[i] = at >= 0 && at < static_cast<int64_t>(b.size()) ? b[static_cast<size_t>(at)] : 0.0;
    }
  }
  // Nothing before `from` is needed again.
  void Forget(int64_t from) {
    // The samples before from that are still held; this is negative, and nothing is dropped, when
    // from is before start_.
    const int64_t drop = std::min<int64_t>(from - start_, static_cast<int64_t>(buffers_[0].size()));
    // Erasing moves every later sample, so it waits until at least 65536 can go at once.
    if (drop < (1 << 16)) return;
    for (auto& b : buffers_) b.erase(b.begin(), b.begin() + drop);
    start_ += drop;
  }

 private:
  void Fill(int64_t end) {
    const int ch = r_.channels();
    // buffers_[0]'s length stands for every lane's, since each frame read adds one sample to each
    // lane.
    while (!ended_ && start_ + static_cast<int64_t>(buffers_[0].size()) < end) {
      const int64_t got = r_.Read(block_);
      // A read of 0 frames marks the end; ended_ keeps later Fills from reading again.
      if (got == 0) {
        ended_ = true;
        break;
      }
      for (int64_t i = 0; i < got; ++i) {
        const float* frame = block_.data() + i * ch;
        if (lanes_ == 1) {
          float sum = 0;
          for (int c = 0; c < ch; ++c) sum += frame[c];
          // A single lane holds the mean of the frame's channels.
          buffers_[0].push_back(sum / ch);
        } else {
          for (int c = 0; c < ch; ++c) buffers_[c].push_back(frame[c]);
        }
      }
    }
  }

  Recording& r_;
  int lanes_;
  std::vector<std::vector<float>> buffers_;
  std::vector<float> block_;
  int64_t start_ = 0;
  bool ended_ = false;
};

// A 5 x 7 font for the axes' labels.
struct Glyph {
  // Each row's low five bits are its pixels, bit 4 leftmost, as PutText reads them.
  char c;
  uint8_t rows[7];
};
constexpr Glyph Font[] = {
    {'0', {14, 17, 19, 21, 25, 17, 14}}, {'1', {4, 12, 4, 4, 4, 4, 14}},
    {'2', {14, 17, 1, 2, 4, 8, 31}},     {'3', {31, 2, 4, 2, 1, 17, 14}},
    {'4', {2, 6, 10, 18, 31, 2, 2}},     {'5', {31, 16, 30, 1, 1, 17, 14}},
    {'6', {6, 8, 16, 30, 17, 17, 14}},   {'7', {31, 1, 2, 4, 8, 8, 8}},
    {'8', {14, 17, 17, 14, 17, 17, 14}}, {'9', {14, 17, 17, 15, 1, 2, 12}},
    {'.', {0, 0, 0, 0, 0, 12, 12}},      {':', {0, 12, 12, 0, 12, 12, 0}},
    {'k', {16, 16, 18, 20, 24, 20, 18}}, {'H', {17, 17, 17, 31, 17, 17, 17}},
    {'z', {0, 0, 31, 2, 4, 8, 31}},      {'s', {0, 0, 14, 16, 14, 1, 30}},
    {'-', {0, 0, 0, 31, 0, 0, 0}},
};
constexpr int GlyphWidth = 6;  // with the gap

// A character not in Font still moves x on by a glyph, leaving a blank. Pixels outside the image
// are left out.
void PutText(ShadeImage& im, int x, int y, const std::string& text) {
  for (const char c : text) {
    for (const Glyph& g : Font) {
      if (g.c != c) continue;
      for (int row = 0; row < 7; ++row)
        for (int col = 0; col < 5; ++col)
          if ((g.rows[row] >> (4 - col)) & 1) {
            const int px = x + col, py = y + row;
            if (px >= 0 && py >= 0 && px < im.width && py < im.height)
              im.shades[static_cast<size_t>(py) * im.width + px] = 255;
          }
    }
    x += GlyphWidth;
  }
}

// The last glyph's gap is not counted: "Hz" is 2 * 6 - 1 = 11 pixels wide.
int TextWidth(const std::string& text) {
  return static_cast<int>(text.size()) * GlyphWidth - 1;
}

struct Tick {
  double at;  // pixels from the axis' start
  std::string label;
};

std::string FrequencyLabel(double hz) {
  return hz < 1000 ? Number(hz) : Number(hz / 1000) + "k";
}

std::string TimeLabel(double s, bool clock) {
  if (!clock) return Number(s);
  const long whole = std::lround(s);
  char text[32];
  if (whole >= 3600)
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60, whole % 60);
  else
    std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
  return text;
}

// Ticks every 1, 2 or 5 times a power of ten, about `spacing` pixels apart.
std::vector<Tick> LinearTicks(double from, double to, int pixels, int spacing,
                              const std::function<std::string(double)>& label) {
  // wanted is the span of values that spacing pixels cover. For example, 0..4000 over 400 pixels
  // with spacing 70 gives wanted 700 and decade 100. None of 100, 200 or 500 reaches 700, so step
  // stays 1000, with ticks at 0, 1000, ..., 4000.
  const double wanted = (to - from) * spacing / std::max(pixels, 1);
  const double decade = std::pow(10, std::floor(std::log10(wanted)));
  double step = decade * 10;
  for (const double m : {1.0, 2.0, 5.0})
    if (decade * m >= wanted) {
      step = decade * m;
      break;
    }
  std::vector<Tick> ticks;
  // The 1e-9 tolerances keep an end that falls on a multiple of step despite rounding. A value
  // within a hair of zero is labelled 0 rather than a tiny leftover.
  for (double v = std::ceil(from / step - 1e-9) * step; v <= to + step * 1e-9; v += step)
    ticks.push_back({(v - from) / (to - from) * pixels, label(std::abs(v) < step * 1e-9 ? 0 : v)});
  return ticks;
}

// The first pass marks each power of ten in the band, and later passes add 2 and 5 times them.
// Ticks therefore come grouped by multiplier, not in order of position.
std::vector<Tick> LogTicks(double low, double high, int pixels) {
  std::vector<Tick> ticks;
  const double span = std::log(high / low);
  for (const double m : {1.0, 2.0, 5.0}) {
    // Starts at the power of ten at or below low.
    for (double decade = std::pow(10, std::floor(std::log10(low))); decade <= high; decade *= 10) {
      const double v = m * decade;
      // The tolerance keeps a tick lying exactly on low or high.
      if (v < low * (1 - 1e-9) || v > high * (1 + 1e-9)) continue;
      ticks.push_back({std::log(v / low) / span * pixels, FrequencyLabel(v)});
    }
    // 2 and 5 only where they leave room.
    if (pixels / std::max(1.0, span / std::log(10.0)) < 120) break;
  }
  return ticks;
}

constexpr int MarginLeft = 44, MarginBottom = 16, MarginTop = 10, MarginRight = 20;

// The picture inside a black frame with its two scales: the horizontal
// one below it, the vertical one to its left, counted upwards.
ShadeImage WithAxes(const ShadeImage& picture, const std::vector<Tick>& across,
                    const std::string& acrossUnit, const std::vector<Tick>& up,
                    const std::string& upUnit) {
  ShadeImage im;
  im.width = picture.width + MarginLeft + MarginRight;
  im.height = picture.height + MarginTop + MarginBottom;
  // Everything outside the picture starts black.
  im.shades.assign(static_cast<size_t>(im.width) * im.height, 0);
  for (int y = 0; y < picture.height; ++y)
    std::copy_n(picture.shades.begin() + static_cast<ptrdiff_t>(y) * picture.width, picture.width,
                im.shades.begin() + static_cast<ptrdiff_t>(y + MarginTop) * im.width + MarginLeft);
  const auto put = [&](int x, int y) {
    if (x >= 0 && y >= 0 && x < im.width && y < im.height)
      im.shades[static_cast<size_t>(y) * im.width + x] = 255;
  };
  const int bottom = MarginTop + picture.height;  // the row under the picture
  // The axis line runs under the picture, from one column left of it to one past its right edge.
  for (int x = MarginLeft - 1; x <= MarginLeft + picture.width; ++x) put(x, bottom);
  for (int y = MarginTop; y <= bottom; ++y) put(MarginLeft - 1, y);
  // The right end of the last label drawn; starting far left lets the first label always be drawn.
  int lastEnd = -1000;
  for (const Tick& t : across) {
    // A tick at the far end (at == pixels) lands on the last column instead of past it.
    const int x = MarginLeft + std::min(static_cast<int>(t.at), picture.width - 1);
    for (int d = 1; d <= 3; ++d) put(x, bottom + d);
    const int w = TextWidth(t.label);
    // The label is centred under its tick but kept wholly inside the image.
    const int left = std::clamp(x - w / 2, 0, im.width - w);
    // A label starting within 4 pixels of the previous one's end is skipped, though its tick mark
    // stays.
    if (left <= lastEnd + 4) continue;  // no labels on top of each other
    PutText(im, left, bottom + 5, t.label);
    lastEnd = left + w;
  }
  // The unit sits at the right, just above the axis line, over the picture's lower corner.
  PutText(im, im.width - TextWidth(acrossUnit) - 1, bottom - 9, acrossUnit);
  int lastTop = 1 << 30;
  for (const Tick& t : up) {
    // Ticks count upwards from the row just above the axis line.
    const int y = bottom - 1 - std::min(static_cast<int>(t.at), picture.height - 1);
    for (int d = 2; d <= 4; ++d) put(MarginLeft - d, y);
    // The label's 7 rows are centred on the tick, within the image.
    const int top = std::clamp(y - 3, 0, im.height - 7);
    // Labels go upwards; one whose bottom plus a 2-row gap would reach the previous label's top is
    // skipped.
    if (top + 7 + 2 > lastTop) continue;
    PutText(im, MarginLeft - 6 - TextWidth(t.label), top, t.label);
    lastTop = top;
  }
  PutText(im, 1, 1, upUnit);
  return im;
}

}  // namespace

const std::array<PaletteColour, 256>& GreyPalette() {
  // Built once, on first use, as a function-local static.
  static const std::array<PaletteColour, 256> palette = [] {
    std::array<PaletteColour, 256> p;
    for (size_t i = 0; i < p.size(); ++i)
      p[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i)};
    return p;
  }();
  return palette;
}

const std::array<PaletteColour, 256>& ColoursOf(PictureColours colours) {
  return colours == PictureColours::Grey ? GreyPalette() : SpectrogramPalette();
}

AnalysisShape ShapeAnalysis(const AnalysisSettings& settings, int rate, int64_t frames) {
  AnalysisShape s;
  const double nyquist = rate / 2.0;
  // A negative high means up to the Nyquist frequency.
  s.high = settings.high < 0 ? nyquist : settings.high;
  s.low = settings.low;
  // A log axis needs low above zero: 20 Hz or a thousandth of high, whichever is less. High 24000
  // gives 20, and high 8000 gives 8.
  if (settings.axis == FrequencyAxis::Log && s.low <= 0) s.low = std::min(20.0, s.high / 1000);
  // Written negated so a NaN bound fails too; 1e-9 allows for rounding at Nyquist.
  if (!(s.low >= 0 && s.low < s.high && s.high <= nyquist + 1e-9))
    throw std::runtime_error("the band " + Number(s.low) + ".." + Number(s.high) +
                             " Hz is not inside this recording's 0.." + Number(nyquist) + " Hz");
  if (frames <= 0) throw std::runtime_error("the recording holds no sound");
  const double total = static_cast<double>(frames) / rate;
  s.from = settings.from;
  // A negative to means the recording's end.
  const double to = settings.to < 0 ? total : settings.to;
  if (!(s.from >= 0 && s.from < to && to <= total + 1e-9))
    throw std::runtime_error("the span " + Number(s.from) + ".." + Number(to) +
                             " s is not inside this recording's 0.." + Number(total) + " s");
  s.seconds = to - s.from;

  const bool waterfall = settings.layout == PictureLayout::Waterfall;
  // A waterfall lays frequency across and time down; the other layout swaps them.
  int fPixels = waterfall ? settings.width : settings.height;
  int tPixels = waterfall ? settings.height : settings.width;
  // finest is the Hz of the narrowest frequency pixel, which on a log axis is the lowest one. For
  // 20..20000 Hz over 1000 pixels, it is 20 * (1000^0.001 - 1), about 0.14 Hz.
  double finest = AnalysisBinHz;
  if (fPixels > 0)
    finest = settings.axis == FrequencyAxis::Log
                 ? s.low * (std::pow(s.high / s.low, 1.0 / fPixels) - 1)
                 : (s.high - s.low) / fPixels;
  // A frame of rate / finest samples makes bins as fine as the pixels.
  double wanted = rate / std::max(finest, 1e-9);
  // Nor a frame much longer than a line of time: a log axis asks for fine
  // bins at its low end, which would smear the lines into each other.
  if (tPixels > 0) wanted = std::min(wanted, std::max(2048.0, 2 * s.seconds * rate / tPixels));
  // For example, at 48000 Hz with 0..24000 Hz over 1000 linear pixels, finest is 24 Hz and wanted
  // is 2000. That rounds up to 2048, giving binHz 23.4375.
  s.fftSize = static_cast<int>(
      std::bit_ceil(static_cast<uint64_t>(std::clamp(wanted, double{MinFft}, double{MaxFft}))));
  s.binHz = static_cast<double>(rate) / s.fftSize;
  // Without a frequency size, there is one pixel a bin from low to high.
  if (fPixels <= 0)
    fPixels = std::max(
        1, static_cast<int>(std::floor(s.high / s.binHz) - std::ceil(s.low / s.binHz) + 1));
  const double span = s.seconds * rate;
  // Without a time size, there is one line every quarter frame.
  if (tPixels <= 0) tPixels = std::max(1, static_cast<int>(std::ceil(span / (s.fftSize / 4))));
  const auto cap = [](int64_t pixels, const char* what) {
    if (pixels > MaxPictureSide)
      throw std::runtime_error(std::string("the picture would be ") + std::to_string(pixels) +
                               " pixels " + what + ", over the cap of " +
                               std::to_string(MaxPictureSide) +
                               "; ask for a smaller one with --size, or a shorter span");
  };
  cap(waterfall ? fPixels : tPixels, "wide");
  cap(waterfall ? tPixels : fPixels, "high");
  // Each pixel's level is held as a float until the picture is shaded: the
  // sides alone let 30000 x 30000 ask for 3.6 GB (said as std::bad_alloc,
  // if at all).
  constexpr int64_t MaxPixels = MaxPictureBytes / sizeof(float);
  // The sides may each pass the cap while their product is too large, so the product is checked
  // too.
  if (int64_t{fPixels} * tPixels > MaxPixels)
    throw std::runtime_error("the picture would be " + std::to_string(fPixels) + " x " +
                             std::to_string(tPixels) + " pixels, over the cap of " +
                             std::to_string(MaxPixels / 1000000) +
                             " million; ask for a smaller one with --size, or a shorter span");
  s.frequencyPixels = fPixels;
  s.timePixels = tPixels;
  // Long lines average several frames, half a frame apart, so no sample is
  // left out.
  s.framesPerLine = std::max(1, static_cast<int>(std::ceil(span / tPixels / (s.fftSize / 2.0))));
  return s;
}

// Each line of each lane is the mean power of framesPerLine Hann-windowed frames spread over the
// line, mapped to pixels by MapBins. It is stored in dB against a full-scale sine, frequencyPixels
// values a line, lines in time order.
std::vector<std::vector<float>> AnalysePower(Recording& recording, const AnalysisShape& s,
                                             const AnalysisSettings& settings) {
  const int n = s.fftSize;
  const std::vector<PixelBins> map = MapBins(s, settings.axis);
  // The range of bins any pixel reads, so fft.Power fills only those, at power[k - firstBin].
  int firstBin = n / 2, lastBin = 0;
  for (const PixelBins& p : map) {
    firstBin = std::min(firstBin, p.first);
    lastBin = std::max(lastBin, p.first + static_cast<int>(p.weights.size()) - 1);
  }
  lastBin = std::min(lastBin, n / 2);
  const std::vector<double> hann = HannWindow(n);
  RealFft fft(n);
  std::vector<double> frame(static_cast<size_t>(n));
  std::vector<double> power(static_cast<size_t>(lastBin - firstBin + 1));
  std::vector<double> line(static_cast<size_t>(s.frequencyPixels));
  // A full-scale sine has power (n/4)^2 in its bin: 0 dB.
  const double fullScale = static_cast<double>(n) * n / 16;
  const double first = s.from * recording.rate();
  const double lineSpan = s.seconds * recording.rate() / s.timePixels;
  const int k = s.framesPerLine;

  // Reading starts half a frame before the span so the earliest frame, centred near its start, is
  // held.
  Window window(recording, settings.eachChannel, static_cast<int64_t>(first) - n / 2);
  std::vector<std::vector<float>> out(
      static_cast<size_t>(window.lanes()),
      std::vector<float>(static_cast<size_t>(s.timePixels) * s.frequencyPixels));
  for (int t = 0; t < s.timePixels; ++t) {
    if (settings.stopped && settings.stopped()) throw AnalysisStopped();
    for (int lane = 0; lane < window.lanes(); ++lane) {
      std::fill(line.begin(), line.end(), 0.0);
      for (int j = 0; j < k; ++j) {
        // Frames are centred in k equal slices of the line: with k = 2, at a quarter and at three
        // quarters of it.
        const double centre = first + (t + (j + 0.5) / k) * lineSpan;
        const int64_t start = std::llround(centre) - n / 2;
        window.Take(lane, start, n, frame.data());
        for (int i = 0; i < n; ++i) frame[i] *= hann[i];
        fft.Power(frame, firstBin, power);
        for (int y = 0; y < s.frequencyPixels; ++y) {
          const PixelBins& p = map[static_cast<size_t>(y)];
          const double* bins = power.data() + (p.first - firstBin);
          double sum = 0;
          // Wide pixels keep the largest weighted bin; narrow ones add their two interpolation
          // weights.
          if (p.strongest)
            for (size_t b = 0; b < p.weights.size(); ++b)
              sum = std::max(sum, p.weights[b] * bins[b]);
          else
            for (size_t b = 0; b < p.weights.size(); ++b) sum += p.weights[b] * bins[b];
          line[y] += sum;
        }
      }
      float* const to = out[lane].data() + static_cast<size_t>(t) * s.frequencyPixels;
      for (int y = 0; y < s.frequencyPixels; ++y) {
        // The mean over the k frames, against full scale; zero power becomes SilentDb.
        const double p = line[y] / k / fullScale;
        to[y] = static_cast<float>(p > 0 ? std::max(10 * std::log10(p), SilentDb) : SilentDb);
      }
    }
    // The next line's frames start no earlier than half a frame before its start, so a whole frame
    // before it leaves slack.
    window.Forget(static_cast<int64_t>(first + (t + 1) * lineSpan) - n);
  }
  return out;
}

// powerDb is taken by value because nth_element reorders it. The floor is the level a tenth of the
// pixels fall under, kept between 20 dB and max(widestDb, 20) dB under the peak. With peak -10,
// tenth -120 and widestDb 80, the floor becomes -90.
std::pair<double, double> AutoRange(std::vector<float> powerDb, double widestDb) {
  if (powerDb.empty()) return {-100, 0};
  const double peak = *std::max_element(powerDb.begin(), powerDb.end());
  // Silence is black: a floor under it would light it as the peak.
  if (peak <= SilentDb) return {SilentDb, SilentDb + 20};
  auto tenth = powerDb.begin() + static_cast<ptrdiff_t>(powerDb.size() / 10);
  std::nth_element(powerDb.begin(), tenth, powerDb.end());
  const double floor =
      std::clamp(static_cast<double>(*tenth), peak - std::max(widestDb, 20.0), peak - 20);
  return {floor, peak};
}

// Analyses the whole recording on 256 lines, keeps each frequency column's loudest level, and
// returns the band from the first to the last column reaching halfWay, with a margin. It returns
// the whole analysed band when nothing is heard.
std::pair<double, double> BusyBand(Recording& recording, const std::function<bool()>& stopped) {
  const double nyquist = recording.rate() / 2.0;
  AnalysisSettings settings;
  settings.stopped = stopped;
  // Fine enough for carriers 14 Hz apart, and lines short enough that a
  // picture in a long recording is not averaged away.
  settings.width = std::clamp(static_cast<int>(nyquist / AnalysisBinHz), 1, 4096);
  settings.height = 256;
  const AnalysisShape s = ShapeAnalysis(settings, recording.rate(), recording.frames());
  // Only the first lane's levels are used.
  const std::vector<float> power = std::move(AnalysePower(recording, s, settings).front());
  std::vector<float> loudest(static_cast<size_t>(s.frequencyPixels), static_cast<float>(SilentDb));
  for (int t = 0; t < s.timePixels; ++t)
    for (int f = 0; f < s.frequencyPixels; ++f)
      loudest[static_cast<size_t>(f)] = std::max(
          loudest[static_cast<size_t>(f)], power[static_cast<size_t>(t) * s.frequencyPixels + f]);
  const auto [floor, peak] = AutoRange(power);
  // A clean sound's floor is its silence, far under the faint spread of
  // its own changes: those stay more than 40 dB under its carriers.
  const double halfWay = std::max((floor + peak) / 2, peak - 40);
  int first = -1, last = -1;
  for (int f = 0; f < s.frequencyPixels; ++f)
    if (loudest[static_cast<size_t>(f)] >= halfWay) {
      if (first < 0) first = f;
      last = f;
    }
  if (*std::max_element(loudest.begin(), loudest.end()) <= SilentDb || first < 0)
    return {s.low, s.high};
  // Each column's width in Hz, as the columns are spaced evenly across s.low..s.high.
  const double pixelHz = (s.high - s.low) / s.frequencyPixels;
  const double low = s.low + first * pixelHz, high = s.low + (last + 1) * pixelHz;
  // For example, columns over 1000..1500 Hz give a 50 Hz margin and so 950..1550, clipped to the
  // analysed band.
  const double margin = std::max(0.1 * (high - low), 50.0);
  return {std::max(s.low, low - margin), std::min(s.high, high + margin)};
}

std::vector<AnalysedPicture> AnalyseRecording(Recording& recording,
                                              const AnalysisSettings& settings) {
  const AnalysisShape s = ShapeAnalysis(settings, recording.rate(), recording.frames());
  const std::vector<std::vector<float>> powers = AnalysePower(recording, s, settings);
  const bool waterfall = settings.layout == PictureLayout::Waterfall;
  std::vector<AnalysedPicture> pictures;
  for (size_t lane = 0; lane < powers.size(); ++lane) {
    const std::vector<float>& power = powers[lane];
    AnalysedPicture pic;
    // Lanes are named only when there are several.
    if (powers.size() > 1)
      pic.channel = lane == 0 && powers.size() == 2   ? "left"
                    : lane == 1 && powers.size() == 2 ? "right"
                                                      : "ch" + std::to_string(lane + 1);
    auto [floor, peak] = AutoRange(power, settings.widestRangeDb);
    if (settings.floorDb) floor = *settings.floorDb;
    if (settings.peakDb) peak = *settings.peakDb;
    // Keeps the scale finite and positive when the levels given leave no range.
    if (peak <= floor) peak = floor + 1;
    pic.floorDb = floor;
    pic.peakDb = peak;
    ShadeImage& im = pic.image;
    im.width = waterfall ? s.frequencyPixels : s.timePixels;
    im.height = waterfall ? s.timePixels : s.frequencyPixels;
    im.shades.resize(static_cast<size_t>(im.width) * im.height);
    // Maps the floor to shade 0 and the peak to 255; levels outside are clamped.
    const double scale = 255 / (peak - floor);
    for (int t = 0; t < s.timePixels; ++t)
      for (int f = 0; f < s.frequencyPixels; ++f) {
        const double v = (power[static_cast<size_t>(t) * s.frequencyPixels + f] - floor) * scale;
        const auto shade = static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 255.0)));
        const int x = waterfall ? f : t;
        // Rows are flipped so the first line is at the bottom of a waterfall, and the lowest
        // frequency is at the bottom otherwise.
        const int y = waterfall ? s.timePixels - 1 - t : s.frequencyPixels - 1 - f;
        im.shades[static_cast<size_t>(y) * im.width + x] = shade;
      }
    if (settings.axes) {
      const auto frequencyTicks =
          settings.axis == FrequencyAxis::Log
              ? LogTicks(s.low, s.high, s.frequencyPixels)
              : LinearTicks(s.low, s.high, s.frequencyPixels, waterfall ? 70 : 40, FrequencyLabel);
      // Times are shown as minutes and seconds once the span ends at two minutes or later; the "s"
      // unit is shown only without them.
      const bool clock = s.from + s.seconds >= 120;
      const auto timeTicks =
          LinearTicks(s.from, s.from + s.seconds, s.timePixels, waterfall ? 40 : 70,
                      [clock](double v) { return TimeLabel(v, clock); });
      im = waterfall ? WithAxes(im, frequencyTicks, "Hz", timeTicks, clock ? "" : "s")
                     : WithAxes(im, timeTicks, clock ? "" : "s", frequencyTicks, "Hz");
    }
    pictures.push_back(std::move(pic));
  }
  return pictures;
}

}  // namespace tessaro::waterfall
