// SPDX-License-Identifier: GPL-3.0-or-later
// A picture read for one fit (only the rows and columns the fit takes)
// against the whole picture read and then fitted: the same pixels, the same
// size, in every format that is decoded row by row.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "picture/facility.h"
#include "picture/fit.h"

namespace tessaro {
namespace {

namespace fs = std::filesystem;

// A photo-like pattern: gradients with noise, so a wrong row or column shows.
uint8_t Sample(int x, int y, int c) {
  // Mixes the three coordinates into h with multiplications and xors; 480 then keeps only its top
  // 5 bits.
  uint32_t h = static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u ^
               static_cast<uint32_t>(c) * 83492791u;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  // A gradient in x, y and channel plus 0..31 of noise from h, wrapped to 0..255 by the cast; for
  // (0,0,0) h stays 0 and the result is 0.
  return static_cast<uint8_t>((x * 3 + y * 5 + c * 60) / 2 + (h >> 27));
}

struct JpegLayout {
  int h, v;  // sampling of the first component; the others are 1 x 1
  int components;
  bool progressive;
  // Passed to restart_in_rows; 0 writes no restart markers.
  int restartRows;
  int orientation;  // EXIF orientation, 0 for none
};

// The orientation fills one byte of the entry's value, so the cast keeps only its low 8 bits.
std::vector<uint8_t> ExifBlock(int orientation) {
  // "Exif\0\0", a little-endian TIFF header, one IFD entry: orientation.
  return {'E', 'x',  'i',  'f', 0,
          0,   'I',  'I',  42,  0,
          8,   0,    0,    0,   1,
          0,   0x12, 0x01, 3,   0,
          1,   0,    0,    0,   static_cast<uint8_t>(orientation),
          0,   0,    0,    0,   0,
          0,   0};
}

// Encodes the Sample pattern at width x height into an in-memory JPEG laid out as l describes.
std::vector<uint8_t> EncodeJpeg(int width, int height, const JpegLayout& l) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // libjpeg allocates the buffer and sets out and size only once compression finishes; the buffer
  // is released with free after the copy.
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = static_cast<JDIMENSION>(width);
  c.image_height = static_cast<JDIMENSION>(height);
  c.input_components = l.components;
  c.in_color_space = l.components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  // jpeg_set_defaults reads in_color_space, so it must follow it, and the sampling factors are set
  // after it so the defaults do not overwrite them.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 90, TRUE);
  // A greyscale image has only one component, so l.h and l.v are used only for colour.
  if (l.components == 3) {
    c.comp_info[0].h_samp_factor = l.h;
    c.comp_info[0].v_samp_factor = l.v;
  }
  if (l.progressive) jpeg_simple_progression(&c);
  c.restart_in_rows = l.restartRows;
  jpeg_start_compress(&c, TRUE);
  // Markers must be written after jpeg_start_compress and before the first scanline.
  if (l.orientation > 0) {
    const std::vector<uint8_t> exif = ExifBlock(l.orientation);
    jpeg_write_marker(&c, JPEG_APP0 + 1, exif.data(), static_cast<unsigned>(exif.size()));
  }
  // One row buffer, refilled for each scanline in turn.
  std::vector<uint8_t> row(static_cast<size_t>(width) * l.components);
  while (c.next_scanline < c.image_height) {
    const int y = static_cast<int>(c.next_scanline);
    for (int x = 0; x < width; ++x)
      for (int k = 0; k < l.components; ++k) row[size_t(x) * l.components + k] = Sample(x, y, k);
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::vector<uint8_t> file(out, out + size);
  free(out);
  return file;
}

struct PngLayout {
  int colorType;
  int depth;
  bool interlaced;
};

// Encodes the Sample pattern as a PNG of the given colour type, bit depth and interlacing,
// collected in memory through a write callback.
std::vector<uint8_t> EncodePng(int width, int height, const PngLayout& l) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::vector<uint8_t> file;
  png_set_write_fn(
      png, &file,
      [](png_structp p, png_bytep data, size_t n) {
        auto* f = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
        f->insert(f->end(), data, data + n);
      },
      nullptr);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height),
               l.depth, l.colorType, l.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> palette(256);
  if (l.colorType == PNG_COLOR_TYPE_PALETTE) {
    for (int i = 0; i < 256; ++i) palette[i] = {Sample(i, 0, 0), Sample(i, 1, 1), Sample(i, 2, 2)};
    // Only 1 << depth entries are stored, for example 16 at depth 4, which the masked indices
    // below never exceed.
    png_set_PLTE(png, info, palette.data(), 1 << l.depth);
  }
  png_write_info(png, info);
  const int channels = l.colorType == PNG_COLOR_TYPE_RGB_ALPHA ? 4
                       : l.colorType == PNG_COLOR_TYPE_RGB     ? 3
                       : l.colorType == PNG_COLOR_TYPE_GA      ? 2
                                                               : 1;
  // A 16-bit sample takes two bytes, and each byte gets its own Sample value.
  const int bytes = l.depth == 16 ? 2 : 1;
  std::vector<std::vector<uint8_t>> rows(static_cast<size_t>(height));
  std::vector<png_bytep> pointers;
  for (int y = 0; y < height; ++y) {
    std::vector<uint8_t>& r = rows[y];
    r.assign(static_cast<size_t>(width) * channels * bytes, 0);
    for (int x = 0; x < width; ++x)
      for (int k = 0; k < channels * bytes; ++k) {
        uint8_t v = Sample(x, y, k);
        // Keeps the low depth bits, so at depth 4 every value is 0..15.
        if (l.depth < 8) v &= static_cast<uint8_t>((1 << l.depth) - 1);
        r[size_t(x) * channels * bytes + k] = v;
      }
    // Index x lands in byte x * depth / 8, shifted by 8 - depth - (x * depth) % 8; at depth 4, x =
    // 0 shifts by 4 and x = 1 by 0, both into byte 0.
    if (l.depth < 8) {  // pack the indices, high bits first
      std::vector<uint8_t> packed((static_cast<size_t>(width) * l.depth + 7) / 8, 0);
      for (int x = 0; x < width; ++x)
        packed[size_t(x) * l.depth / 8] |=
            static_cast<uint8_t>(r[x] << (8 - l.depth - (x * l.depth) % 8));
      r = packed;
    }
    // The pointer is taken after packing, and rows is never resized afterwards, so it stays valid
    // until the image is written.
    pointers.push_back(r.data());
  }
  // libpng writes the Adam7 passes itself from the full rows when interlaced.
  png_write_image(png, pointers.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return file;
}

struct GifLayout {
  bool interlaced;
  int left, top;  // the frame's place on a screen larger by twice these
};

// Encodes the channel-0 Sample pattern as a GIF with a 256-colour map, placing the frame at (left,
// top) on a larger screen.
std::vector<uint8_t> EncodeGif(int width, int height, const GifLayout& l) {
  std::vector<uint8_t> file;
  int error = 0;
  GifFileType* gif = EGifOpen(
      &file,
      [](GifFileType* g, const GifByteType* data, int n) {
        auto* f = static_cast<std::vector<uint8_t>*>(g->UserData);
        f->insert(f->end(), data, data + n);
        // Returning n reports every byte as written.
        return n;
      },
      &error);
  std::vector<GifColorType> colours(256);
  for (int i = 0; i < 256; ++i) colours[i] = {Sample(i, 0, 0), Sample(i, 1, 1), Sample(i, 2, 2)};
  ColorMapObject* map = GifMakeMapObject(256, colours.data());
  // The screen adds the offset on both sides, so 640 x 480 at (7, 31) gives 654 x 542.
  EGifPutScreenDesc(gif, width + 2 * l.left, height + 2 * l.top, 8, 7, map);
  EGifPutImageDesc(gif, l.left, l.top, width, height, l.interlaced, nullptr);
  std::vector<GifPixelType> row(static_cast<size_t>(width));
  std::vector<int> order;
  // An interlaced GIF takes its lines in pass order: every 8th row from 0, then from 4, then every
  // 4th from 2, then the odd rows.
  if (l.interlaced) {
    static constexpr int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
      for (int y = start[pass]; y < height; y += step[pass]) order.push_back(y);
  } else {
    for (int y = 0; y < height; ++y) order.push_back(y);
  }
  for (const int y : order) {
    for (int x = 0; x < width; ++x) row[x] = Sample(x, y, 0);
    EGifPutLine(gif, row.data(), width);
  }
  // Closing writes the rest of the file, and only then is the colour map freed.
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  return file;
}

// The pictures are written when a case runs, not when the cases are listed
// (every test process lists them all).
struct Case {
  std::string name;  // file name, extension included
  std::function<std::vector<uint8_t>()> file;
  // The carrier count given both to ReadForFit and to ComputeFit.
  int32_t carriers;
  bool mirrored;
  bool sampled;  // whether the read may keep only the fitted pixels
};

std::ostream& operator<<(std::ostream& os, const Case& c) {
  return os << c.name << " at " << c.carriers << (c.mirrored ? " mirrored" : "");
}

// Lists every case as a closure that encodes its file, so no picture is built until a case runs.
std::vector<Case> Cases() {
  std::vector<Case> cases;
  const std::vector<std::pair<int, int>> sizes = {{640, 480}, {333, 1001}, {1003, 97}};
  const std::vector<JpegLayout> jpegs = {
      {1, 1, 3, false, 0, 0}, {2, 1, 3, false, 0, 0}, {1, 2, 3, false, 0, 0},
      {2, 2, 3, false, 0, 0}, {2, 2, 3, true, 0, 0},  {2, 2, 3, false, 1, 0},
      {1, 1, 1, false, 0, 0}, {2, 1, 3, false, 2, 6}, {2, 2, 3, false, 0, 3},
      {1, 1, 3, false, 0, 8}, {2, 2, 3, false, 0, 5}, {2, 1, 3, false, 0, 7}};
  // A single counter across all formats gives each file a unique name and alternates the mirrored
  // flag.
  int n = 0;
  // Fits that take every 40th row or so skip whole rows of blocks.
  std::vector<std::pair<int, int>> jpegSizes = sizes;
  // Only the JPEG cases get this larger size.
  jpegSizes.emplace_back(1601, 1203);
  for (const auto& [w, h] : jpegSizes)
    for (const JpegLayout& l : jpegs) {
      const std::string name = "j" + std::to_string(n++) + "_" + std::to_string(l.h) + "x" +
                               std::to_string(l.v) + "_c" + std::to_string(l.components) +
                               (l.progressive ? "_prog" : "") + "_o" +
                               std::to_string(l.orientation) + ".jpg";
      cases.push_back(
          {name, [w, h, l] { return EncodeJpeg(w, h, l); }, w > 1200 ? 50 : 126, n % 2 == 0, true});
    }
  const std::vector<PngLayout> pngs = {
      {PNG_COLOR_TYPE_RGB, 8, false},     {PNG_COLOR_TYPE_RGB_ALPHA, 16, false},
      {PNG_COLOR_TYPE_PALETTE, 4, false}, {PNG_COLOR_TYPE_GRAY, 1, false},
      {PNG_COLOR_TYPE_GA, 8, false},      {PNG_COLOR_TYPE_RGB, 8, true}};
  for (const auto& [w, h] : sizes)
    for (const PngLayout& l : pngs) {
      const std::string name = "p" + std::to_string(n++) + "_t" + std::to_string(l.colorType) +
                               "_d" + std::to_string(l.depth) + (l.interlaced ? "_i" : "") + ".png";
      // Carrier counts run through 50..200 with n; an interlaced PNG is expected to be read whole.
      cases.push_back({name, [w, h, l] { return EncodePng(w, h, l); }, 50 + n % 151, n % 2 == 0,
                       !l.interlaced});
    }
  for (const auto& [w, h] : sizes)
    for (const GifLayout& l :
         {GifLayout{false, 0, 0}, GifLayout{true, 0, 0}, GifLayout{true, 7, 31}}) {
      const std::string name = "g" + std::to_string(n++) + (l.interlaced ? "_i" : "") + ".gif";
      // Unlike the JPEG and PNG cases, GIFs are mirrored when n is odd.
      cases.push_back({name, [w, h, l] { return EncodeGif(w, h, l); }, 200, n % 2 == 1, true});
    }
  // Pictures a fit enlarges are read whole.
  cases.push_back({"small.jpg",
                   [] {
                     // At 40 x 30 the fit enlarges the picture, so the read must not be sampled.
                     return EncodeJpeg(40, 30, {2, 2, 3, false, 0, 0});
                   },
                   126, false, false});
  cases.push_back({"small.png",
                   [] {
                     return EncodePng(40, 30, {PNG_COLOR_TYPE_RGB, 8, false});
                   },
                   126, true, false});
  return cases;
}

class SampledRead : public ::testing::TestWithParam<Case> {};

TEST_P(SampledRead, EqualsTheWholePictureFitted) {
  const Case& c = GetParam();
  // One directory per process, so processes that run cases in parallel do not write the same file
  // names.
  const fs::path dir = fs::temp_directory_path() / ("tessaro-sampled-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string path = (dir / c.name).string();
  const std::vector<uint8_t> file = c.file();
  // The temporary stream closes at the end of this statement, so the file is complete before it is
  // read.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));

  const PictureFacility facility;
  Picture whole = facility.Read(path);
  // ReadForFit is asked for mirrored pixels, so the whole picture is mirrored the same way before
  // the comparison.
  if (c.mirrored) MirrorColumns(whole);
  const FitSource read = facility.ReadForFit(path, c.carriers, c.mirrored);
  // Removed before the assertions, so a failing ASSERT does not leave the file behind.
  fs::remove_all(dir);

  EXPECT_EQ(read.width, whole.width);
  EXPECT_EQ(read.height, whole.height);
  // The read must be sampled exactly when the case allows it.
  EXPECT_EQ(read.sampled(), c.sampled);
  EXPECT_EQ(read.pixels.depth, whole.depth);
  const std::optional<FitSize> fit = ComputeFit(whole.width, whole.height, c.carriers);
  ASSERT_TRUE(fit);
  // Both are resampled to the same fit, so a sampled read must give the same fitted pixels, even
  // though it holds fewer source pixels.
  const Picture want = Resample(whole, fit->width, fit->height);
  const Picture got = Resample(read.pixels, fit->width, fit->height);
  ASSERT_EQ(got.width, want.width);
  ASSERT_EQ(got.height, want.height);
  for (int y = 0; y < want.height; ++y)
    for (int x = 0; x < want.width; ++x)
      ASSERT_EQ(got.at(x, y), want.at(x, y)) << "fitted pixel (" << x << "," << y << ")";
}

// Cases() runs when the suite is registered, but it only builds closures; each file is encoded
// when its case calls c.file().
INSTANTIATE_TEST_SUITE_P(Formats, SampledRead, ::testing::ValuesIn(Cases()));

}  // namespace
}  // namespace tessaro
