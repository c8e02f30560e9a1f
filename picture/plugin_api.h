// SPDX-License-Identifier: GPL-3.0-or-later
/* The interface between Tessaro and its picture-format plug-ins.
 *
 * A plug-in is a shared library placed beside the program. It exports
 * LibFreeImage and at least one of LibLoadImage / LibSaveImage, and
 * optionally LibGetLoadFilter / LibGetSaveFilter. Plain C, so a plug-in can
 * be written in any language that builds a C-callable shared library. */
#ifndef TESSARO_PLUGIN_API_H
#define TESSARO_PLUGIN_API_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TESSARO_IMAGE_CONTAINER_VERSION 1

/* One picture handed from a plug-in to the program.
 *
 * The program zeroes the container, sets `size` and `version`, and passes it
 * to LibLoadImage. On success the plug-in has filled every other field; the
 * program copies the pixels out and then calls LibFreeImage with the same
 * container, which releases whatever the plug-in allocated.
 *
 * A plug-in that finds a picture larger than it can decode may return
 * success with width and height set and no pixels: the program checks the
 * size against its own limits first and refuses the picture with its own
 * message. */
typedef struct TImageContainer {
  uint32_t size;    /* sizeof(TImageContainer) as the program knows it */
  uint32_t version; /* TESSARO_IMAGE_CONTAINER_VERSION */
  int32_t width;    /* pixels */
  int32_t height;   /* rows */
  int64_t bytesPerRow;
  int32_t planes;       /* colour planes per pixel, interleaved */
  int32_t bitsPerPlane; /* 8 */
  /* "GREY", "RGB", "YCbCr" (full range, Cb and Cr centred on 128) or "Lab"
   * (L scaled 0..255 for 0..100, a and b offset by 128). Zero-terminated. */
  char colorSpace[16];
  uint8_t* pixels; /* rows top first, planes interleaved within a pixel */
  void* reserved;  /* the plug-in's own bookkeeping; the program ignores it */
} TImageContainer;

/* Results of LibLoadImage and LibSaveImage. */
#define TESSARO_IMAGE_OK 0
#define TESSARO_IMAGE_CANNOT_OPEN 2
#define TESSARO_IMAGE_BAD_DATA 3
#define TESSARO_IMAGE_UNSUPPORTED 4
#define TESSARO_IMAGE_CANNOT_CLOSE 5

#if defined(_WIN32)
#define TESSARO_PLUGIN_EXPORT __declspec(dllexport)
#else
#define TESSARO_PLUGIN_EXPORT __attribute__((visibility("default")))
#endif

/* `ext` is the file's extension in upper case, without the dot. */
typedef int (*LibLoadImageFn)(const char* path, const char* ext, TImageContainer* image);
typedef int (*LibSaveImageFn)(const char* path, const char* ext, TImageContainer* image);
typedef int (*LibFreeImageFn)(TImageContainer* image);
/* A dialog filter: "Description (*.a;*.b)|*.a;*.b", more pairs joined by "|".
 * The text must stay valid while the library is loaded. */
typedef const char* (*LibGetFilterFn)(void);

#ifdef __cplusplus
}
#endif

#endif /* TESSARO_PLUGIN_API_H */
