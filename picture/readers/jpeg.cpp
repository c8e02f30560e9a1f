// SPDX-License-Identifier: GPL-3.0-or-later
// JPEG through libjpeg(-turbo), row by row as the file is read, at full size
// and best quality.
#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <cstring>
#include <optional>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

#include "picture/limits.h"
#include "picture/readers/readers.h"

namespace tessaro {

namespace {

struct ErrorManager {
  jpeg_error_mgr pub;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX + 16];
};

[[noreturn]] void OnErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  char text[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, text);
  std::snprintf(err->message, sizeof err->message, "JPEG error: %s", text);
  std::longjmp(err->jump, 1);
}

struct ScanLimit {
  jpeg_progress_mgr pub;
  int maxScans = MaxJpegScans;
};

void OnProgress(j_common_ptr cinfo) {
  const auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  const int limit = reinterpret_cast<const ScanLimit*>(cinfo->progress)->maxScans;
  if (d->input_scan_number <= limit) return;
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  std::snprintf(err->message, sizeof err->message, "JPEG error: more than %d scans in the file",
                limit);
  std::longjmp(err->jump, 1);
}

void OnMessage(j_common_ptr cinfo, int level) {
  // A file that ends early would decode with its missing part grey; we
  // refuse it. Other warnings (stray bytes and the like) pass.
  if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) OnErrorExit(cinfo);
}

// Feeds libjpeg from a ByteSource in blocks. The end of the file is met as
// libjpeg's own memory source meets it: a warning (which OnMessage makes an
// error) and an end marker.
struct StreamSource {
  jpeg_source_mgr pub;
  ByteSource* file;
  JOCTET head[3];  // the bytes read to tell a JPEG file, given first
  size_t headSize;
  JOCTET buffer[64 * 1024];
  static constexpr JOCTET End[2] = {0xFF, JPEG_EOI};

  static void Init(j_decompress_ptr) {}
  static void Term(j_decompress_ptr) {}
  static boolean Fill(j_decompress_ptr cinfo) {
    auto* self = reinterpret_cast<StreamSource*>(cinfo->src);
    if (self->headSize > 0) {
      self->pub.next_input_byte = self->head;
      self->pub.bytes_in_buffer = self->headSize;
      self->headSize = 0;
      return TRUE;
    }
    const size_t got = self->file->Read(self->buffer, sizeof self->buffer);
    if (got == 0) {
      WARNMS(cinfo, JWRN_JPEG_EOF);
      self->pub.next_input_byte = End;
      self->pub.bytes_in_buffer = sizeof End;
      return TRUE;
    }
    self->pub.next_input_byte = self->buffer;
    self->pub.bytes_in_buffer = got;
    return TRUE;
  }
  static void Skip(j_decompress_ptr cinfo, long count) {
    auto* self = reinterpret_cast<StreamSource*>(cinfo->src);
    if (count <= 0) return;
    while (static_cast<size_t>(count) > self->pub.bytes_in_buffer) {
      count -= static_cast<long>(self->pub.bytes_in_buffer);
      Fill(cinfo);
    }
    self->pub.next_input_byte += count;
    self->pub.bytes_in_buffer -= static_cast<size_t>(count);
  }
};

// Owns the decompressor. The methods that call into libjpeg catch its errors
// with setjmp and hold no object with a destructor, so the longjmp skips
// nothing.
class JpegDecoder {
 public:
  JpegDecoder(ByteSource& file, const uint8_t (&head)[3]) {
    source_.file = &file;
    std::memcpy(source_.head, head, sizeof head);
    source_.headSize = sizeof head;
    source_.pub.init_source = StreamSource::Init;
    source_.pub.fill_input_buffer = StreamSource::Fill;
    source_.pub.skip_input_data = StreamSource::Skip;
    source_.pub.resync_to_restart = jpeg_resync_to_restart;
    source_.pub.term_source = StreamSource::Term;
    cinfo.err = jpeg_std_error(&err_.pub);
    err_.pub.error_exit = OnErrorExit;
    err_.pub.emit_message = OnMessage;
    scans_.pub.progress_monitor = OnProgress;
  }
  ~JpegDecoder() { jpeg_destroy_decompress(&cinfo); }  // safe before create too

  const char* message() const { return err_.message; }

  bool ReadHeader() {
    if (setjmp(err_.jump)) return false;
    jpeg_create_decompress(&cinfo);
    cinfo.progress = &scans_.pub;
    cinfo.src = &source_.pub;
    jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);  // EXIF
    jpeg_read_header(&cinfo, TRUE);
    uint64_t blocks = 0;
    for (int c = 0; c < cinfo.num_components; ++c)
      blocks += uint64_t{cinfo.comp_info[c].width_in_blocks} * cinfo.comp_info[c].height_in_blocks;
    if (blocks > 0)
      scans_.maxScans =
          static_cast<int>(std::min<uint64_t>(MaxJpegScans, MaxJpegScanBlocks / blocks));
    return true;
  }

  bool Start(J_COLOR_SPACE out) {
    if (setjmp(err_.jump)) return false;
    cinfo.out_color_space = out;
    cinfo.dct_method = JDCT_ISLOW;
    cinfo.do_fancy_upsampling = TRUE;
    cinfo.scale_num = cinfo.scale_denom = 1;
    jpeg_start_decompress(&cinfo);
    return true;
  }

  // Reads every row into rows[y]; CMYK rows go through `cmyk` (4 bytes a
  // pixel) and are turned into blue, green, red.
  bool ReadRows(uint8_t* const* rows, uint8_t* cmyk, bool inverted) {
    if (setjmp(err_.jump)) return false;
    while (cinfo.output_scanline < cinfo.output_height) {
      const JDIMENSION y = cinfo.output_scanline;
      JSAMPROW target = cmyk != nullptr ? cmyk : rows[y];
      if (jpeg_read_scanlines(&cinfo, &target, 1) != 1) {
        std::snprintf(err_.message, sizeof err_.message, "JPEG error: no more data");
        return false;
      }
      if (cmyk != nullptr) CmykToBgr(cmyk, rows[y], cinfo.output_width, inverted);
    }
    return true;
  }

  // Only the sampled rows, into `row` (or `cmyk` first) and on to `keep`.
  // Rows before a kept one are skipped where that gives the same pixels;
  // the last row is always read, so a file that ends early fails as in a
  // whole read.
  bool ReadSampled(uint8_t* row, uint8_t* cmyk, bool inverted, SampledRows* keep) {
    if (setjmp(err_.jump)) return false;
    const bool skip = Skips();
    std::vector<int32_t> wanted = keep->Kept();
    const auto last = static_cast<int32_t>(cinfo.output_height) - 1;
    if (wanted.empty() || wanted.back() != last) wanted.push_back(last);
    for (const int32_t y : wanted) {
      if (skip && static_cast<JDIMENSION>(y) > cinfo.output_scanline)
        jpeg_skip_scanlines(&cinfo, static_cast<JDIMENSION>(y) - cinfo.output_scanline);
      while (cinfo.output_scanline <= static_cast<JDIMENSION>(y)) {
        const JDIMENSION at = cinfo.output_scanline;
        JSAMPROW target = cmyk != nullptr ? cmyk : row;
        if (jpeg_read_scanlines(&cinfo, &target, 1) != 1) {
          std::snprintf(err_.message, sizeof err_.message, "JPEG error: no more data");
          return false;
        }
        if (at != static_cast<JDIMENSION>(y)) continue;
        if (cmyk != nullptr) CmykToBgr(cmyk, row, cinfo.output_width, inverted);
        if (keep->Wanted(y)) keep->Put(y, row);
      }
    }
    return true;
  }

  jpeg_decompress_struct cinfo{};

 private:
  // Whether jpeg_skip_scanlines gives the rows after a skip exactly as a
  // whole read does. The tests compare sampled and whole reads for grey and
  // colour files of every sampling (4:2:0 upsampled smoothly with its
  // context rows included), baseline and progressive, with restart
  // markers; four-component files are not among them and are read row by
  // row.
  bool Skips() const { return cinfo.num_components <= 3; }

  // Adobe's files store the inks inverted (255 = no ink).
  static void CmykToBgr(const uint8_t* in, uint8_t* out, JDIMENSION width, bool inverted) {
    for (JDIMENSION x = 0; x < width; ++x, in += 4, out += 3) {
      int c = in[0], m = in[1], y = in[2], k = in[3];
      if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
      out[0] = static_cast<uint8_t>((y * k + 127) / 255);
      out[1] = static_cast<uint8_t>((m * k + 127) / 255);
      out[2] = static_cast<uint8_t>((c * k + 127) / 255);
    }
  }

  StreamSource source_{};
  ErrorManager err_{};
  ScanLimit scans_{};
};

}  // namespace

Picture ReadJpeg(Bytes file) {
  MemorySource source(file);
  return ReadJpegFrom(source, {});
}

Picture ReadJpegFrom(ByteSource& file, const Sampler& sampler) {
  const auto failed = [&](const char* message) {
    if (const std::string* error = file.Error())
      return PictureError(*error, PictureError::Kind::Unreadable);
    return PictureError(message);
  };
  uint8_t head[3];
  if (file.Read(head, sizeof head) < sizeof head || head[0] != 0xFF || head[1] != 0xD8)
    throw failed("Not a JPEG file");
  JpegDecoder jpeg(file, head);
  if (!jpeg.ReadHeader()) throw failed(jpeg.message());
  int orientation = 1;
  for (jpeg_saved_marker_ptr m = jpeg.cinfo.marker_list; m != nullptr; m = m->next) {
    const Bytes segment(m->data, m->data_length);
    // The first EXIF block counts; other APP1 segments (XMP) are passed by.
    if (segment.size() >= 6 && std::memcmp(segment.data(), "Exif\0\0", 6) == 0) {
      orientation = ExifOrientation(segment);
      break;
    }
  }

  J_COLOR_SPACE out;
  bool grey = false, cmyk = false;
  switch (jpeg.cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE:
      out = JCS_GRAYSCALE;
      grey = true;
      break;
    case JCS_YCbCr:
    case JCS_RGB:
      out = JCS_EXT_BGR;
      break;
    case JCS_CMYK:
    case JCS_YCCK:
      out = JCS_CMYK;
      cmyk = true;
      break;
    default:
      throw PictureError("Unsupported JPEG color space", PictureError::Kind::Unsupported);
  }
  // Refused as soon as the header is known, before libjpeg allocates for the
  // image.
  const auto width = static_cast<int32_t>(jpeg.cinfo.image_width);
  const auto height = static_cast<int32_t>(jpeg.cinfo.image_height);
  const PixelFormat format = grey ? PixelFormat::Palette8 : PixelFormat::Bgr24;
  const SourceDepth depth = grey ? SourceDepth::Bits8 : SourceDepth::Bits24;
  CheckPictureSize(width, height, grey ? 1 : 3);
  std::optional<PixelSample> sample;
  if (sampler) sample = sampler(width, height, orientation);
  Picture pic = sample ? Picture::Make(static_cast<int32_t>(sample->columns.size()),
                                       static_cast<int32_t>(sample->rows.size()), format, depth)
                       : Picture::Make(width, height, format, depth);
  if (grey) {
    pic.palette.resize(256);
    for (int i = 0; i < 256; ++i) pic.palette[i] = Rgb{uint8_t(i), uint8_t(i), uint8_t(i)};
  }

  pic.orientation = orientation;

  if (!jpeg.Start(out)) throw failed(jpeg.message());
  if (jpeg.cinfo.output_width != static_cast<JDIMENSION>(width) ||
      jpeg.cinfo.output_height != static_cast<JDIMENSION>(height) ||
      jpeg.cinfo.output_components != (grey   ? 1
                                       : cmyk ? 4
                                              : 3))
    throw PictureError("Unsupported JPEG layout", PictureError::Kind::Unsupported);

  std::vector<uint8_t> cmykRow(cmyk ? static_cast<size_t>(width) * 4 : 0);
  if (sample) {
    std::vector<uint8_t> row(static_cast<size_t>(width) * (grey ? 1 : 3));
    SampledRows keep(*sample, pic);
    if (!jpeg.ReadSampled(row.data(), cmyk ? cmykRow.data() : nullptr, jpeg.cinfo.saw_Adobe_marker,
                          &keep))
      throw failed(jpeg.message());
    return pic;
  }
  std::vector<uint8_t*> rows(static_cast<size_t>(pic.height));
  for (int y = 0; y < pic.height; ++y) rows[y] = pic.row(y);
  if (!jpeg.ReadRows(rows.data(), cmyk ? cmykRow.data() : nullptr, jpeg.cinfo.saw_Adobe_marker))
    throw failed(jpeg.message());
  return pic;
}

}  // namespace tessaro
