// SPDX-License-Identifier: GPL-3.0-or-later
// PNG through libpng, row by row as the file is read.
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "picture/limits.h"
#include "picture/readers/readers.h"

namespace tessaro {

namespace {

// Owns the libpng structures. The methods that call into libpng catch its
// errors with setjmp and hold no object with a destructor, so the longjmp
// skips nothing.
class PngDecoder {
 public:
  // `head`: bytes already taken from the file, read again first.
  PngDecoder(ByteSource& file, Bytes head) : file_(file), head_(head) {}
  ~PngDecoder() { png_destroy_read_struct(&png_, &info_, nullptr); }

  const char* message() const { return message_; }

  bool ReadHeader() {
    png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, this, OnError, OnWarning);
    if (png_ == nullptr) return Fail("Out of memory");
    info_ = png_create_info_struct(png_);
    if (info_ == nullptr) return Fail("Out of memory");
    if (setjmp(png_jmpbuf(png_))) return false;
    png_set_user_limits(png_, static_cast<png_uint_32>(MaxPictureSide),
                        static_cast<png_uint_32>(MaxPictureSide));
    png_set_chunk_malloc_max(png_, MaxPngChunkBytes);
    png_set_chunk_cache_max(png_, MaxPngAncillaryChunks);
    // Every ancillary chunk but tRNS is skipped unread, in small blocks:
    // libpng only warns of a chunk longer than the cap above, then would
    // allocate and inflate it (a compressed text, a colour profile).
    png_set_keep_unknown_chunks(png_, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_set_read_fn(png_, this, OnRead);
    png_read_info(png_, info_);
    width = png_get_image_width(png_, info_);
    height = png_get_image_height(png_, info_);
    depth = png_get_bit_depth(png_, info_);
    colorType = png_get_color_type(png_, info_);
    transparency = png_get_valid(png_, info_, PNG_INFO_tRNS) != 0;
    return true;
  }

  // Sets up the conversions to one of our layouts; returns the bytes per
  // pixel delivered.
  bool Transform(int& bytesPerPixel) {
    if (setjmp(png_jmpbuf(png_))) return false;
    if (depth == 16) png_set_strip_16(png_);  // keeps the high byte
    if (depth < 8) png_set_packing(png_);     // one byte per index or grey level
    if (colorType & PNG_COLOR_MASK_COLOR) png_set_bgr(png_);
    // A tRNS chunk (transparent palette entries or one transparent colour)
    // becomes an alpha channel like any other.
    if (transparency) png_set_tRNS_to_alpha(png_);
    if (colorType == PNG_COLOR_TYPE_GRAY_ALPHA ||
        (transparency && !(colorType & PNG_COLOR_MASK_COLOR)))
      png_set_gray_to_rgb(png_);
    if (png_get_interlace_type(png_, info_) != PNG_INTERLACE_NONE) png_set_interlace_handling(png_);
    png_read_update_info(png_, info_);
    bytesPerPixel = png_get_channels(png_, info_);
    rowBytes = png_get_rowbytes(png_, info_);
    return true;
  }

  bool ReadPalette(std::vector<Rgb>& palette) {
    if (setjmp(png_jmpbuf(png_))) return false;
    png_colorp entries = nullptr;
    int count = 0;
    if (png_get_PLTE(png_, info_, &entries, &count) == 0) return Fail("Missing palette");
    for (int i = 0; i < count && i < 256; ++i)
      palette[i] = Rgb{entries[i].red, entries[i].green, entries[i].blue};
    return true;
  }

  bool ReadRows(png_bytepp rows) {
    if (setjmp(png_jmpbuf(png_))) return false;
    png_read_image(png_, rows);
    return true;
  }

  // Every row in turn into `row`, the sampled ones kept. Every row is
  // inflated all the same: a damaged end fails as in a whole read.
  bool ReadSampled(png_bytep row, SampledRows* keep) {
    if (setjmp(png_jmpbuf(png_))) return false;
    for (png_uint_32 y = 0; y < height; ++y) {
      png_read_row(png_, row, nullptr);
      if (keep->Wanted(static_cast<int32_t>(y))) keep->Put(static_cast<int32_t>(y), row);
    }
    return true;
  }

  bool Interlaced() const { return png_get_interlace_type(png_, info_) != PNG_INTERLACE_NONE; }

  png_uint_32 width = 0, height = 0;
  int depth = 0, colorType = 0;
  bool transparency = false;
  size_t rowBytes = 0;

 private:
  bool Fail(const char* text) {
    std::snprintf(message_, sizeof message_, "%s", text);
    return false;
  }

  static void OnError(png_structp png, png_const_charp text) {
    auto* self = static_cast<PngDecoder*>(png_get_error_ptr(png));
    std::snprintf(self->message_, sizeof self->message_, "PNG error: %s", text);
    png_longjmp(png, 1);
  }
  static void OnWarning(png_structp, png_const_charp) {}

  static void OnRead(png_structp png, png_bytep out, size_t length) {
    auto* self = static_cast<PngDecoder*>(png_get_io_ptr(png));
    const size_t fromHead = std::min(length, self->head_.size() - self->headPos_);
    std::memcpy(out, self->head_.data() + self->headPos_, fromHead);
    self->headPos_ += fromHead;
    if (fromHead < length &&
        self->file_.Read(out + fromHead, length - fromHead) != length - fromHead)
      png_error(png, "Unexpected end of file");
  }

  ByteSource& file_;
  Bytes head_;
  size_t headPos_ = 0;
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
  char message_[256] = "PNG error";
};

}  // namespace

Picture ReadPng(Bytes file) {
  MemorySource source(file);
  return ReadPngFrom(source, {});
}

Picture ReadPngFrom(ByteSource& file, const Sampler& sampler) {
  // The signature and the header chunk's size come first: an oversized
  // picture is refused before the rest of the file is read, with the same
  // message as from every other reader, not libpng's own about its limits.
  uint8_t head[24];
  const size_t got = file.Read(head, sizeof head);
  const auto failed = [&](const char* message) {
    if (const std::string* error = file.Error())
      return PictureError(*error, PictureError::Kind::Unreadable);
    return PictureError(message);
  };
  if (got < 8 || png_sig_cmp(head, 0, 8) != 0) throw failed("Not a PNG file");
  if (got >= 24 && std::memcmp(head + 12, "IHDR", 4) == 0) {
    auto be32 = [&](size_t at) {
      return int64_t{head[at]} << 24 | int64_t{head[at + 1]} << 16 | int64_t{head[at + 2]} << 8 |
             int64_t{head[at + 3]};
    };
    CheckPictureSize(be32(16), be32(20), 1);
  }
  PngDecoder png(file, Bytes(head, got));
  if (!png.ReadHeader()) throw failed(png.message());

  const bool palette = png.colorType == PNG_COLOR_TYPE_PALETTE;
  const bool alpha = (png.colorType & PNG_COLOR_MASK_ALPHA) != 0 || png.transparency;
  const bool colour = (png.colorType & PNG_COLOR_MASK_COLOR) != 0;
  PixelFormat format = PixelFormat::Palette8;
  SourceDepth depth = SourceDepth::Bits8;
  if (alpha) {
    format = PixelFormat::Bgra32;
    depth = png.transparency ? (colour && !palette ? SourceDepth::Bits24 : SourceDepth::Bits8)
                             : SourceDepth::Bits32;
  } else if (colour && !palette) {
    format = PixelFormat::Bgr24;
    depth = SourceDepth::Bits24;
  }
  const auto width = static_cast<int32_t>(png.width);
  const auto height = static_cast<int32_t>(png.height);
  // Refused here, before libpng inflates a single row. An interlaced
  // picture has its rows only once every pass is in: it is kept whole.
  CheckPictureSize(width, height,
                   format == PixelFormat::Palette8 ? 1
                   : format == PixelFormat::Bgr24  ? 3
                                                   : 4);
  std::optional<PixelSample> sample;
  if (sampler && png.Interlaced() == false) sample = sampler(width, height, 1);
  Picture pic = sample ? Picture::Make(static_cast<int32_t>(sample->columns.size()),
                                       static_cast<int32_t>(sample->rows.size()), format, depth)
                       : Picture::Make(width, height, format, depth);
  pic.alpha = alpha;

  int bytesPerPixel = 0;
  if (!png.Transform(bytesPerPixel)) throw failed(png.message());
  if (bytesPerPixel != pic.bytesPerPixel() ||
      png.rowBytes != static_cast<size_t>(width) * pic.bytesPerPixel())
    throw PictureError("Unsupported PNG layout", PictureError::Kind::Unsupported);

  if (format == PixelFormat::Palette8) {
    // Every index the bit depth can hold has an entry; unused ones are black.
    const int bits = png.depth > 8 ? 8 : png.depth;
    pic.palette.assign(size_t{1} << bits, Rgb{});
    if (palette) {
      if (!png.ReadPalette(pic.palette)) throw failed(png.message());
    } else {
      const int top = (1 << bits) - 1;
      for (int i = 0; i <= top; ++i) {
        const auto v = static_cast<uint8_t>(i * 255 / top);
        pic.palette[i] = Rgb{v, v, v};
      }
    }
  }

  if (sample) {
    std::vector<uint8_t> row(png.rowBytes);
    SampledRows keep(*sample, pic);
    if (!png.ReadSampled(row.data(), &keep)) throw failed(png.message());
    return pic;
  }
  std::vector<png_bytep> rows(static_cast<size_t>(pic.height));
  for (int y = 0; y < pic.height; ++y) rows[y] = pic.row(y);
  if (!png.ReadRows(rows.data())) throw failed(png.message());
  return pic;
}

}  // namespace tessaro
