// SPDX-License-Identifier: GPL-3.0-or-later
// JPEG 2000 reader plug-in built on OpenJPEG: .jp2 files and raw .j2k/.j2c
// code streams, grey or colour, delivered as 8 bits a plane.
#include <openjpeg.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "picture/limits.h"
#include "picture/plugin_api.h"

namespace {

const char kLoadFilter[] = "Jpeg2000 (*.jp2;*.j2k)|*.jp2;*.j2k";

void Quiet(const char*, void*) {}

bool HasExtension(const char* ext, const char* name) {
  return ext != nullptr && !std::strcmp(ext, name);
}

// The container comes first: a .jp2 box signature or a code stream's SOC+SIZ
// markers, whatever the file is called.
bool Sniff(const char* path, OPJ_CODEC_FORMAT& format, const char* ext) {
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return false;
  unsigned char head[12] = {};
  const size_t n = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  static const unsigned char jp2[12] = {0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
  if (n == sizeof head && std::memcmp(head, jp2, sizeof jp2) == 0)
    format = OPJ_CODEC_JP2;
  else if (n >= 4 && head[0] == 0xFF && head[1] == 0x4F && head[2] == 0xFF && head[3] == 0x51)
    format = OPJ_CODEC_J2K;
  else
    format = HasExtension(ext, "JP2") ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K;
  return true;
}

struct Decoder {
  opj_stream_t* stream = nullptr;
  opj_codec_t* codec = nullptr;
  opj_image_t* image = nullptr;
  ~Decoder() {
    if (image) opj_image_destroy(image);
    if (codec) opj_destroy_codec(codec);
    if (stream) opj_stream_destroy(stream);
  }
};

uint8_t To8Bits(OPJ_INT32 v, const opj_image_comp_t& c) {
  const int64_t top = (int64_t{1} << c.prec) - 1;
  int64_t s = c.sgnd ? int64_t{v} + (int64_t{1} << (c.prec - 1)) : v;
  s = std::clamp<int64_t>(s, 0, top);
  return static_cast<uint8_t>((s * 255 + top / 2) / top);
}

int Load(const char* path, const char* ext, TImageContainer* out) {
  OPJ_CODEC_FORMAT format;
  if (!Sniff(path, format, ext)) return TESSARO_IMAGE_CANNOT_OPEN;

  Decoder d;
  d.stream = opj_stream_create_default_file_stream(path, OPJ_TRUE);
  if (d.stream == nullptr) return TESSARO_IMAGE_CANNOT_OPEN;
  d.codec = opj_create_decompress(format);
  if (d.codec == nullptr) return TESSARO_IMAGE_BAD_DATA;
  opj_set_error_handler(d.codec, Quiet, nullptr);
  opj_set_warning_handler(d.codec, Quiet, nullptr);
  opj_set_info_handler(d.codec, Quiet, nullptr);
  opj_dparameters_t params;
  opj_set_default_decoder_parameters(&params);
  if (!opj_setup_decoder(d.codec, &params)) return TESSARO_IMAGE_BAD_DATA;
  // A truncated file is an error, not a picture with its end missing.
  opj_decoder_set_strict_mode(d.codec, OPJ_TRUE);
  if (!opj_read_header(d.stream, d.codec, &d.image) || d.image == nullptr)
    return TESSARO_IMAGE_BAD_DATA;

  const opj_image_t& img = *d.image;
  if (img.numcomps < 1 || img.x1 <= img.x0 || img.y1 <= img.y0) return TESSARO_IMAGE_BAD_DATA;
  if (img.color_space == OPJ_CLRSPC_CMYK || img.color_space == OPJ_CLRSPC_EYCC)
    return TESSARO_IMAGE_UNSUPPORTED;
  const int64_t width = int64_t{img.x1} - img.x0, height = int64_t{img.y1} - img.y0;
  auto fits = [&](int64_t planes) {
    return width <= tessaro::MaxPictureSide && height <= tessaro::MaxPictureSide &&
           width * height * planes <= tessaro::MaxPictureBytes &&
           width * height * planes * 4 <= tessaro::MaxJp2DecodeBytes;
  };
  // Past the program's limits: the size goes back without pixels, and the
  // program refuses it with its own message, which names the size.
  auto tooLarge = [&](int planes) {
    if (width > INT32_MAX || height > INT32_MAX) return TESSARO_IMAGE_BAD_DATA;
    out->width = static_cast<int32_t>(width);
    out->height = static_cast<int32_t>(height);
    out->planes = planes;
    out->bitsPerPlane = 8;
    std::snprintf(out->colorSpace, sizeof out->colorSpace, "%s", planes == 1 ? "GREY" : "RGB");
    out->pixels = nullptr;
    return TESSARO_IMAGE_OK;
  };
  // The program's own limits, checked before anything is decoded. Alpha and
  // further components are not decoded at all.
  const OPJ_UINT32 decoded = std::min<OPJ_UINT32>(img.numcomps, 3);
  if (!fits(decoded)) return tooLarge(decoded == 1 ? 1 : 3);
  static const OPJ_UINT32 wanted[3] = {0, 1, 2};
  if (img.numcomps > 3 && !opj_set_decoded_components(d.codec, 3, wanted, OPJ_FALSE))
    return TESSARO_IMAGE_BAD_DATA;

  if (!opj_decode(d.codec, d.stream, d.image) || !opj_end_decompress(d.codec, d.stream))
    return TESSARO_IMAGE_BAD_DATA;
  // Decided after decoding: a palette in a .jp2 turns one component into
  // three.
  const bool colour = img.numcomps >= 3 && img.color_space != OPJ_CLRSPC_GRAY;
  const int planes = colour ? 3 : 1;
  if (!fits(planes)) return tooLarge(planes);
  for (int c = 0; c < planes; ++c) {
    const opj_image_comp_t& comp = img.comps[c];
    if (comp.data == nullptr || comp.w == 0 || comp.h == 0 || comp.dx == 0 || comp.dy == 0)
      return TESSARO_IMAGE_BAD_DATA;
    if (comp.prec < 1 || comp.prec > 31) return TESSARO_IMAGE_UNSUPPORTED;
  }

  const size_t rowBytes = static_cast<size_t>(width) * planes;
  auto* pixels = static_cast<uint8_t*>(std::malloc(rowBytes * static_cast<size_t>(height)));
  if (pixels == nullptr) return TESSARO_IMAGE_BAD_DATA;
  for (int64_t y = 0; y < height; ++y) {
    uint8_t* row = pixels + rowBytes * static_cast<size_t>(y);
    for (int c = 0; c < planes; ++c) {
      // Subsampled components (chroma of sYCC, say) are stretched to full
      // size by taking the nearest sample.
      const opj_image_comp_t& comp = img.comps[c];
      const int64_t cy = std::clamp<int64_t>((img.y0 + y) / comp.dy - comp.y0, 0, comp.h - 1);
      const OPJ_INT32* src = comp.data + static_cast<size_t>(cy) * comp.w;
      for (int64_t x = 0; x < width; ++x) {
        const int64_t cx = std::clamp<int64_t>((img.x0 + x) / comp.dx - comp.x0, 0, comp.w - 1);
        row[x * planes + c] = To8Bits(src[cx], comp);
      }
    }
  }

  out->width = static_cast<int32_t>(width);
  out->height = static_cast<int32_t>(height);
  out->bytesPerRow = static_cast<int64_t>(rowBytes);
  out->planes = planes;
  out->bitsPerPlane = 8;
  std::snprintf(out->colorSpace, sizeof out->colorSpace, "%s",
                !colour                              ? "GREY"
                : img.color_space == OPJ_CLRSPC_SYCC ? "YCbCr"
                                                     : "RGB");
  out->pixels = pixels;
  out->reserved = nullptr;
  return TESSARO_IMAGE_OK;
}

}  // namespace

extern "C" {

TESSARO_PLUGIN_EXPORT int LibLoadImage(const char* path, const char* ext, TImageContainer* image) {
  if (path == nullptr || image == nullptr || image->size < sizeof(TImageContainer))
    return TESSARO_IMAGE_BAD_DATA;
  try {
    return Load(path, ext, image);
  } catch (...) {  // nothing may unwind into the program
    return TESSARO_IMAGE_BAD_DATA;
  }
}

TESSARO_PLUGIN_EXPORT int LibFreeImage(TImageContainer* image) {
  if (image == nullptr) return TESSARO_IMAGE_BAD_DATA;
  std::free(image->pixels);
  image->pixels = nullptr;
  return TESSARO_IMAGE_OK;
}

TESSARO_PLUGIN_EXPORT const char* LibGetLoadFilter(void) {
  return kLoadFilter;
}

}  // extern "C"
