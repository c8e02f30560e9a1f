// SPDX-License-Identifier: GPL-3.0-or-later
// A plug-in for the tests only. What LibLoadImage does depends on the file's
// name (the file need not exist): "code-N.*" returns N, "ok-<case>.*" fills
// the container as the case says. Built into its own folder, never beside
// the program.
//
// The same source also builds the libraries that must not qualify
// (TESSARO_TEST_NO_FREE, TESSARO_TEST_FREE_ONLY) and one that only saves
// (TESSARO_TEST_SAVE_ONLY).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "picture/plugin_api.h"

#if defined(TESSARO_TEST_NO_FREE)
#define TESSARO_TEST_FILTER "No free (*.nfx)|*.nfx"
#elif defined(TESSARO_TEST_FREE_ONLY)
#define TESSARO_TEST_FILTER "Free only (*.fox)|*.fox"
#elif defined(TESSARO_TEST_SAVE_ONLY)
#define TESSARO_TEST_FILTER "Save only (*.sox)|*.sox"
#else
#define TESSARO_TEST_FILTER "Test pictures (*.tpa;*.Tpb;*.png;*.jpe)|*.tpa;*.Tpb;*.png;*.jpe"
#endif

namespace {

int frees = 0;
std::string lastExt;

std::string BaseName(const char* path) {
  std::string name = path;
  const size_t slash = name.find_last_of('/');
  if (slash != std::string::npos) name.erase(0, slash + 1);
  return name.substr(0, name.find('.'));
}

// 3 x 2 pixels, `planes` interleaved planes, rows padded to 16 bytes.
void Fill(TImageContainer* image, int planes, const char* space, const unsigned char* values) {
  image->width = 3;
  image->height = 2;
  image->planes = planes;
  image->bitsPerPlane = 8;
  image->bytesPerRow = 16;
  std::snprintf(image->colorSpace, sizeof image->colorSpace, "%s", space);
  image->pixels = static_cast<uint8_t*>(std::calloc(32, 1));
  for (int y = 0; y < 2; ++y)
    std::memcpy(image->pixels + 16 * y, values + 3 * planes * y, 3 * planes);
}

[[maybe_unused]] int Load(const char* path, const char* ext, TImageContainer* image) {
  lastExt = ext;
  const std::string name = BaseName(path);
  if (name.rfind("code-", 0) == 0) return std::atoi(name.c_str() + 5);
  static const unsigned char grey[] = {0, 100, 255, 1, 2, 3};
  static const unsigned char rgb[] = {255, 0,  0,  0,  255, 0,  0,  0,  255,
                                      10,  20, 30, 40, 50,  60, 70, 80, 90};
  static const unsigned char rgbx[] = {255, 0,  0,  9, 0,  255, 0,  9, 0,  0,  255, 9,
                                       10,  20, 30, 9, 40, 50,  60, 9, 70, 80, 90,  9};
  // Y, Cb, Cr of white, black, mid grey; red, green, blue (full range).
  static const unsigned char ycc[] = {255, 128, 128, 0,   128, 128, 128, 128, 128,
                                      76,  85,  255, 150, 44,  21,  29,  255, 107};
  // L, a, b of white, black, mid grey; sRGB red; a and b offset by 128.
  static const unsigned char lab[] = {255, 128, 128, 0,   128, 128, 137, 128, 128,
                                      136, 208, 195, 136, 208, 195, 136, 208, 195};
  if (name == "ok-grey")
    Fill(image, 1, "GREY", grey);
  else if (name == "ok-rgb")
    Fill(image, 3, "RGB", rgb);
  else if (name == "ok-4planes")
    Fill(image, 4, "RGB", rgbx);
  else if (name == "ok-ycbcr")
    Fill(image, 3, "YCbCr", ycc);
  else if (name == "ok-lab")
    Fill(image, 3, "Lab", lab);
  else if (name == "ok-16bit") {
    Fill(image, 3, "RGB", rgb);
    image->bitsPerPlane = 16;
  } else if (name == "ok-cmyk") {
    Fill(image, 4, "CMYK", rgbx);
  } else if (name == "ok-nodata") {
    Fill(image, 3, "RGB", rgb);
    std::free(image->pixels);
    image->pixels = nullptr;
  } else if (name == "ok-shortrow") {
    Fill(image, 3, "RGB", rgb);
    image->bytesPerRow = 8;
  } else if (name == "ok-stride4g") {
    Fill(image, 3, "RGB", rgb);
    image->bytesPerRow = int64_t{1} << 32;
  } else if (name == "ok-stridepastpage") {
    Fill(image, 3, "RGB", rgb);
    image->bytesPerRow = 9 + 4097;
  } else if (name == "ok-huge") {
    Fill(image, 3, "RGB", rgb);
    image->width = 100000;
    image->height = 100000;
  } else if (name == "ok-negative") {
    Fill(image, 3, "RGB", rgb);
    image->height = -2;
  } else {
    return TESSARO_IMAGE_CANNOT_OPEN;
  }
  return TESSARO_IMAGE_OK;
}

}  // namespace

extern "C" {

#ifndef TESSARO_TEST_SAVE_ONLY
#ifndef TESSARO_TEST_FREE_ONLY
TESSARO_PLUGIN_EXPORT int LibLoadImage(const char* path, const char* ext, TImageContainer* image) {
  return Load(path, ext, image);
}
#endif
TESSARO_PLUGIN_EXPORT const char* LibGetLoadFilter(void) {
  return TESSARO_TEST_FILTER;
}
#else
TESSARO_PLUGIN_EXPORT int LibSaveImage(const char*, const char*, TImageContainer*) {
  return TESSARO_IMAGE_CANNOT_OPEN;
}
TESSARO_PLUGIN_EXPORT const char* LibGetSaveFilter(void) {
  return TESSARO_TEST_FILTER;
}
#endif

#ifndef TESSARO_TEST_NO_FREE
TESSARO_PLUGIN_EXPORT int LibFreeImage(TImageContainer* image) {
  ++frees;
  std::free(image->pixels);
  image->pixels = nullptr;
  return TESSARO_IMAGE_OK;
}
#endif

// For the tests: how often LibFreeImage ran, and the last extension passed.
TESSARO_PLUGIN_EXPORT int TestPluginFrees(void) {
  return frees;
}
TESSARO_PLUGIN_EXPORT const char* TestPluginLastExt(void) {
  return lastExt.c_str();
}

}  // extern "C"
