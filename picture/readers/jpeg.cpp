// JPEG through libjpeg(-turbo), read from memory, at full size and best
// quality.
#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <cstring>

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

// Owns the decompressor. The methods that call into libjpeg catch its errors
// with setjmp and hold no object with a destructor, so the longjmp skips
// nothing.
class JpegDecoder {
 public:
  explicit JpegDecoder(Bytes file) : file_(file) {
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
    jpeg_mem_src(&cinfo, file_.data(), static_cast<unsigned long>(file_.size()));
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

  jpeg_decompress_struct cinfo{};

 private:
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

  Bytes file_;
  ErrorManager err_{};
  ScanLimit scans_{};
};

}  // namespace

Picture ReadJpeg(Bytes file) {
  if (file.size() < 3 || file[0] != 0xFF || file[1] != 0xD8) throw PictureError("Not a JPEG file");
  JpegDecoder jpeg(file);
  if (!jpeg.ReadHeader()) throw PictureError(jpeg.message());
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
  Picture pic = Picture::Make(static_cast<int32_t>(jpeg.cinfo.image_width),
                              static_cast<int32_t>(jpeg.cinfo.image_height),
                              grey ? PixelFormat::Palette8 : PixelFormat::Bgr24,
                              grey ? SourceDepth::Bits8 : SourceDepth::Bits24);
  if (grey) {
    pic.palette.resize(256);
    for (int i = 0; i < 256; ++i) pic.palette[i] = Rgb{uint8_t(i), uint8_t(i), uint8_t(i)};
  }

  pic.orientation = orientation;

  if (!jpeg.Start(out)) throw PictureError(jpeg.message());
  if (jpeg.cinfo.output_width != static_cast<JDIMENSION>(pic.width) ||
      jpeg.cinfo.output_height != static_cast<JDIMENSION>(pic.height) ||
      jpeg.cinfo.output_components != (grey   ? 1
                                       : cmyk ? 4
                                              : 3))
    throw PictureError("Unsupported JPEG layout", PictureError::Kind::Unsupported);

  std::vector<uint8_t*> rows(static_cast<size_t>(pic.height));
  for (int y = 0; y < pic.height; ++y) rows[y] = pic.row(y);
  std::vector<uint8_t> cmykRow(cmyk ? static_cast<size_t>(pic.width) * 4 : 0);
  if (!jpeg.ReadRows(rows.data(), cmyk ? cmykRow.data() : nullptr, jpeg.cinfo.saw_Adobe_marker))
    throw PictureError(jpeg.message());
  return pic;
}

}  // namespace tessaro
