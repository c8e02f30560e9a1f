// SPDX-License-Identifier: GPL-3.0-or-later
#include "waterfall/spectrogram.h"

#if TESSARO_HAVE_ISAL
#include <isa-l/igzip_lib.h>
#endif
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "core/format.h"
#include "core/threads.h"
#include "waterfall/fft.h"

namespace tessaro::waterfall {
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

PaletteColour Colour(double level) {
  level = std::clamp(level, 0.0, 1.0);
  size_t i = 1;
  while (i + 1 < std::size(kColours) && level > kColours[i].at) ++i;
  const Stop& a = kColours[i - 1];
  const Stop& b = kColours[i];
  const double t = (level - a.at) / (b.at - a.at);
  const auto channel = [t](int from, int to) {
    return static_cast<uint8_t>(std::lround(from + (to - from) * t));
  };
  return {channel(a.r, b.r), channel(a.g, b.g), channel(a.b, b.b)};
}

// The table's cells: 2^CellBits to an octave of power ratios from 2^-Octaves
// (below which everything is black) up to 1.
constexpr int CellBits = 10;
constexpr int Octaves = 20;
constexpr double Darkest = 0x1p-20;  // 60.2 dB down: below the shades' range
constexpr uint64_t FirstCell = static_cast<uint64_t>(1023 - Octaves) << CellBits;
constexpr uint16_t Exact = 256;

size_t CellOf(double ratio) {
  return static_cast<size_t>((std::bit_cast<uint64_t>(ratio) >> (52 - CellBits)) - FirstCell);
}

// Shades row y (from the top) into `out`.
using RowShader = std::function<void(int y, uint8_t* out)>;

void PutBigEndian(uint32_t v, uint8_t* out) {
  out[0] = static_cast<uint8_t>(v >> 24);
  out[1] = static_cast<uint8_t>(v >> 16);
  out[2] = static_cast<uint8_t>(v >> 8);
  out[3] = static_cast<uint8_t>(v);
}

// One PNG chunk: length, type, data and the CRC of type and data. A failed
// write shows in the stream's error flag.
void PutChunk(std::FILE* f, const char* type, const uint8_t* data, size_t size) {
  uint8_t head[8];
  PutBigEndian(static_cast<uint32_t>(size), head);
  std::memcpy(head + 4, type, 4);
  uLong sum = crc32(crc32(0, nullptr, 0), head + 4, 4);
  // (zlib's crc32 of a null buffer is its starting value, not a no-op.)
  if (size > 0) sum = crc32(sum, data, static_cast<uInt>(size));
  uint8_t crc[4];
  PutBigEndian(static_cast<uint32_t>(sum), crc);
  std::fwrite(head, 1, sizeof head, f);
  if (size > 0) std::fwrite(data, 1, size, f);
  std::fwrite(crc, 1, sizeof crc, f);
}

// The compressor's state, its level's tables and its buffers: one block,
// about 400 KB, zeroed, from the heap (which tessaro-cli keeps in huge
// pages, mostly touched already: a fresh huge page of its own cost more
// than compressing a small picture). igzip where the build has it, else
// zlib.
struct Deflating {
#if TESSARO_HAVE_ISAL
  isal_zstream isal;
  uint8_t level[ISAL_DEF_LVL1_DEFAULT];
#endif
  z_stream zlib;
  bool useZlib;
  bool zlibStarted;
  uint8_t in[1 << 16];  // filtered rows, handed over a buffer at a time
  uint8_t out[1 << 16];
};

struct FreeDeflating {
  void operator()(Deflating* d) const {
    if (d->zlibStarted) deflateEnd(&d->zlib);
    delete d;
  }
};

void StartDeflating(Deflating& d, Deflater deflater) {
  d.useZlib = deflater == Deflater::Zlib || !HaveIgzip();
#if TESSARO_HAVE_ISAL
  if (!d.useZlib) {
    isal_zstream& s = d.isal;
    isal_deflate_init(&s);
    s.level = 1;
    s.level_buf = d.level;
    s.level_buf_size = sizeof d.level;
    s.gzip_flag = IGZIP_ZLIB;
    return;
  }
#endif
  z_stream& z = d.zlib;
  z.zalloc = Z_NULL;
  z.zfree = Z_NULL;
  z.opaque = Z_NULL;
  if (deflateInit(&z, 1) != Z_OK) throw std::runtime_error("the compression could not start");
  d.zlibStarted = true;
}

void SetInput(Deflating& d, size_t size, bool last) {
#if TESSARO_HAVE_ISAL
  if (!d.useZlib) {
    d.isal.next_in = d.in;
    d.isal.avail_in = static_cast<uint32_t>(size);
    d.isal.end_of_stream = last;
    return;
  }
#else
  (void)last;
#endif
  d.zlib.next_in = d.in;
  d.zlib.avail_in = static_cast<uInt>(size);
}

void SetOutput(Deflating& d) {
#if TESSARO_HAVE_ISAL
  d.isal.next_out = d.out;
  d.isal.avail_out = sizeof d.out;
#endif
  d.zlib.next_out = d.out;
  d.zlib.avail_out = sizeof d.out;
}

// Deflates what it can of the input into the output buffer; the room left
// there: none when it filled before all was taken in (or, at the end,
// written out).
size_t DeflateStep(Deflating& d, bool last) {
#if TESSARO_HAVE_ISAL
  if (!d.useZlib) {
    if (const int e = isal_deflate(&d.isal); e != COMP_OK)
      throw std::runtime_error("the compression failed (igzip error " + std::to_string(e) + ")");
    return d.isal.avail_out;
  }
#endif
  // Z_BUF_ERROR only says no progress was possible; the loop sees it.
  if (deflate(&d.zlib, last ? Z_FINISH : Z_NO_FLUSH) == Z_STREAM_ERROR)
    throw std::runtime_error("the compression failed (zlib stream error)");
  return d.zlib.avail_out;
}

// A palette PNG of the shades. Every row is "up"-filtered (a line of a
// waterfall is much like the one above it) and deflated by igzip at its
// fastest level: several times as fast as zlib's fastest, for a file a
// fifth larger.
void WriteShadePng(std::FILE* f, int width, int height, const RowShader& shade,
                   const std::array<PaletteColour, 256>& colours, Deflater deflater) {
  static constexpr uint8_t Signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::fwrite(Signature, 1, sizeof Signature, f);
  uint8_t header[13] = {};
  PutBigEndian(static_cast<uint32_t>(width), header);
  PutBigEndian(static_cast<uint32_t>(height), header + 4);
  header[8] = 8;  // bits a pixel
  header[9] = 3;  // palette
  PutChunk(f, "IHDR", header, sizeof header);
  uint8_t palette[3 * 256];
  for (size_t i = 0; i < 256; ++i) {
    palette[3 * i] = colours[i].r;
    palette[3 * i + 1] = colours[i].g;
    palette[3 * i + 2] = colours[i].b;
  }
  PutChunk(f, "PLTE", palette, sizeof palette);

  const std::unique_ptr<Deflating, FreeDeflating> d(new Deflating());
  d->zlibStarted = false;
  StartDeflating(*d, deflater);
  SetOutput(*d);
  size_t left = sizeof d->out;
  // Deflates what is in the input buffer; at the end, all that is left.
  size_t held = 0;
  const auto deflate = [&](bool last) {
    SetInput(*d, held, last);
    held = 0;
    // Until all is taken in (and at the end, all written out).
    for (;;) {
      left = DeflateStep(*d, last);
      if (left != 0) return true;
      PutChunk(f, "IDAT", d->out, sizeof d->out);
      if (std::ferror(f)) return false;  // the caller reports it
      SetOutput(*d);
    }
  };
  const size_t stride = static_cast<size_t>(width) + 1;
  std::vector<uint8_t> above(width, 0), shades(width);
  for (int y = 0; y < height; ++y) {
    if (held + stride > sizeof d->in && !deflate(false)) return;
    shade(y, shades.data());
    uint8_t* const filtered = d->in + held;
    filtered[0] = 2;  // up
    for (int x = 0; x < width; ++x) filtered[x + 1] = static_cast<uint8_t>(shades[x] - above[x]);
    std::swap(above, shades);
    held += stride;
  }
  if (!deflate(true)) return;
  PutChunk(f, "IDAT", d->out, sizeof d->out - left);
  PutChunk(f, "IEND", nullptr, 0);
}

}  // namespace

int SpectrogramFftSizeFor(int32_t rate) {
  const double wanted = static_cast<double>(SpectrogramFftSize) * rate / ClassicPreset.Format.rate;
  int n = 64;
  while (n < (1 << 20) && n * 1.5 < wanted) n *= 2;
  return n;
}

SpectrogramLayout LayoutSpectrogram(int32_t lowFreq, int32_t highFreq, int32_t carriers,
                                    int32_t picHeight, const SoundFormat& format) {
  SpectrogramLayout l;
  l.fftSize = SpectrogramFftSizeFor(format.rate);
  const int64_t n = l.fftSize;
  const int64_t rate = format.rate;
  l.firstBin = static_cast<int>(lowFreq * n / rate);                       // floor
  const int lastBin = static_cast<int>((highFreq * n + rate - 1) / rate);  // ceil
  l.width = lastBin - l.firstBin + 1;
  // A picture row as tall as a carrier is wide.
  l.height = std::max<int>(
      1, static_cast<int>(std::lround(static_cast<double>(picHeight) * l.width / carriers)));
  return l;
}

int SpectrogramShade(double power, double strongest) {
  double level = 0;
  if (strongest > 0 && power > 0)
    level = 1 + 10 * std::log10(power / strongest) / SpectrogramRangeDb;
  return static_cast<int>(std::lround(std::clamp(level, 0.0, 1.0) * 255));
}

const std::array<PaletteColour, 256>& SpectrogramPalette() {
  static const std::array<PaletteColour, 256> palette = [] {
    std::array<PaletteColour, 256> p;
    for (size_t i = 0; i < p.size(); ++i) p[i] = Colour(static_cast<double>(i) / 255);
    return p;
  }();
  return palette;
}

ShadeScale::ShadeScale(double strongest)
    : strongest_(strongest),
      reciprocal_(strongest > 0 ? 1 / strongest : 0),
      cells_(static_cast<size_t>(Octaves) << CellBits, 0) {
  // Mark the cells with a change in or near them: the ratios are worked out
  // backwards from the levels, a little off from where the shade really
  // changes, so each is taken as a range a billionth either side.
  for (int shade = 0; shade < 255; ++shade) {
    const double level = (shade + 0.5) / 255;
    const double ratio = std::pow(10.0, (level - 1) * SpectrogramRangeDb / 10);
    const double low = std::max(ratio * (1 - 1e-9), Darkest);
    const double high = ratio * (1 + 1e-9);
    const size_t last = high >= 1 ? cells_.size() - 1 : CellOf(high);
    for (size_t cell = CellOf(low); cell <= last; ++cell) cells_[cell] = Exact;
  }
  // Between two marked cells the shade is one: work it out once.
  for (size_t cell = 0; cell < cells_.size(); ++cell) {
    if (cells_[cell] == Exact) continue;
    if (cell > 0 && cells_[cell - 1] != Exact) {
      cells_[cell] = cells_[cell - 1];
      continue;
    }
    const double ratio = std::bit_cast<double>((FirstCell + cell) << (52 - CellBits));
    cells_[cell] = static_cast<uint16_t>(SpectrogramShade(ratio, 1));
  }
}

uint8_t ShadeScale::Shade(double power) const {
  // By the reciprocal: a ratio an ulp off can only land in the next cell,
  // and where that changes the shade both cells are marked.
  const double ratio = power * reciprocal_;
  if (!(strongest_ > 0 && power > 0) || ratio < Darkest) return 0;
  const uint16_t cell = ratio < 1 ? cells_[CellOf(ratio)] : Exact;
  if (cell == Exact) return static_cast<uint8_t>(SpectrogramShade(power, strongest_));
  return static_cast<uint8_t>(cell);
}

namespace {

void Windowed(const int16_t* __restrict samples, const double* __restrict window,
              double* __restrict out, int n) {
  for (int i = 0; i < n; ++i) out[i] = samples[i] * window[i];
}

// One thread's transform and buffers.
struct Worker {
  explicit Worker(int n) : fft(n), frame(static_cast<size_t>(n)) {}
  RealFft fft;
  std::vector<double> frame;
  std::vector<double> power;
};

}  // namespace

SpectrogramRows::SpectrogramRows(std::span<const int16_t> samples, const SpectrogramLayout& layout,
                                 SpectrogramView view)
    : layout_(layout), view_(view), power_(static_cast<size_t>(layout.width) * layout.height) {
  const int n = layout.fftSize;
  const std::vector<double> window = HannWindow(n);
  const auto total = static_cast<int64_t>(samples.size());
  // The frame of a line is centred on its moment, Hann-windowed, with
  // silence beyond the file's ends.
  const auto linePower = [&](Worker& worker, int line) {
    const auto centre =
        static_cast<int64_t>((line + 0.5) * static_cast<double>(total) / layout.height);
    const int64_t start = centre - n / 2;
    double* const frame = worker.frame.data();
    const int from = static_cast<int>(std::clamp<int64_t>(-start, 0, n));
    const int to = static_cast<int>(std::clamp<int64_t>(total - start, from, n));
    std::fill(frame, frame + from, 0.0);
    Windowed(samples.data() + start + from, window.data() + from, frame + from, to - from);
    std::fill(frame + to, frame + n, 0.0);
    worker.fft.Power(worker.frame, layout.firstBin, worker.power);
  };
  // Each thread takes a few lines at a time; returns the strongest bin of
  // those it took.
  std::atomic<int> nextLine{0};
  const auto takeLines = [&](Worker& worker) {
    constexpr int Lines = 4;
    float strongest = 0;
    for (int from; (from = nextLine.fetch_add(Lines, std::memory_order_relaxed)) < layout.height;)
      for (int line = from; line < std::min(from + Lines, layout.height); ++line) {
        linePower(worker, line);
        float* const out = power_.data() + static_cast<size_t>(line) * layout.width;
        for (int x = 0; x < layout.width; ++x) {
          out[x] = static_cast<float>(worker.power[x]);
          strongest = std::max(strongest, out[x]);
        }
      }
    return strongest;
  };
  Worker workers[2] = {Worker(n), Worker(n)};
  for (Worker& worker : workers) worker.power.resize(layout.width);
  float helperStrongest = 0;
  float strongest = 0;
  {
    std::jthread helper = [&] {
      const SignalsBlocked quiet;
      return std::jthread([&] { helperStrongest = takeLines(workers[1]); });
    }();
    strongest = takeLines(workers[0]);
  }
  scale_.emplace(std::max(strongest, helperStrongest));
}

void SpectrogramRows::Shade(int y, uint8_t* out) const {
  // Line 0 is the oldest: at the bottom of a normal waterfall.
  const int line = view_.newestAtTop ? layout_.height - 1 - y : y;
  const int width = layout_.width;
  const float* const power = power_.data() + static_cast<size_t>(line) * width;
  for (int x = 0; x < width; ++x) out[view_.mirrored ? width - 1 - x : x] = scale_->Shade(power[x]);
}

ShadeImage RenderSpectrogram(std::span<const int16_t> samples, const SpectrogramLayout& layout,
                             SpectrogramView view) {
  ShadeImage image;
  image.width = layout.width;
  image.height = layout.height;
  image.shades.resize(static_cast<size_t>(layout.width) * layout.height);
  const SpectrogramRows rows(samples, layout, view);
  for (int y = 0; y < layout.height; ++y)
    rows.Shade(y, image.shades.data() + static_cast<size_t>(y) * layout.width);
  return image;
}

bool HaveIgzip() {
  return TESSARO_HAVE_ISAL != 0;
}

void WritePng(std::FILE* f, const SpectrogramRows& rows, Deflater deflater) {
  WriteShadePng(
      f, rows.layout().width, rows.layout().height,
      [&](int y, uint8_t* out) { rows.Shade(y, out); }, SpectrogramPalette(), deflater);
}

void WritePng(std::FILE* f, const ShadeImage& image, Deflater deflater) {
  WritePng(f, image, SpectrogramPalette(), deflater);
}

void WritePng(std::FILE* f, const ShadeImage& image, const std::array<PaletteColour, 256>& colours,
              Deflater deflater) {
  WriteShadePng(
      f, image.width, image.height,
      [&](int y, uint8_t* out) {
        std::memcpy(out, image.shades.data() + static_cast<size_t>(y) * image.width, image.width);
      },
      colours, deflater);
}

}  // namespace tessaro::waterfall
