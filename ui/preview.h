// SPDX-License-Identifier: GPL-3.0-or-later
// The profile preview's geometry and pens: its size, where a level and a
// carrier are drawn in it, the colours of the two kinds of pass, and its
// line drawing. No Qt, so the benchmarks draw with the same rules.
#pragma once

#include <cstdint>

#include "core/params.h"
#include "core/rounding.h"

namespace tessaro {

// The preview's drawing area, in pixels.
inline constexpr int PreviewWidth = 200;
inline constexpr int PreviewHeight = 87;

inline int32_t LevelToY(int32_t v) {
  return PreviewHeight - 1 - v / 3;
}

inline int32_t CarrierToX(int32_t k, int32_t carriers, int32_t left) {
  if (carriers <= 0) return left;
  return RoundHalfEven(static_cast<long double>(k * PreviewWidth) / carriers) + left;
}

// Packed 0x00BBGGRR pen colours.
inline constexpr uint32_t AdjustPenStart = 0x00F010F0;
inline constexpr uint32_t SynthesisPen = 0x00FFFF00;
// The pen after drawing row r of an adjustment pass.
inline uint32_t AdjustPenAfterRow(int r) {
  return AdjustPenStart + 255u * static_cast<uint32_t>(r);
}

// A 32-bit drawing surface (0xAARRGGBB pixels), rows `stride` pixels apart.
struct PreviewSurface {
  uint32_t* pixels;
  int stride;
  int width;
  int height;
};

// Draws the polyline through points 0..n-1 with a solid 1-pixel pen of
// colour argb, pixel for pixel as the window's painter draws it without
// antialiasing (square caps at the two ends), but without its set-up cost
// per call. False, and nothing drawn, when a point lies more than a pixel
// outside the surface, where the painter would clip the line in floating
// point first: draw those with the painter.
bool DrawPolyline(const PreviewSurface& surface, const ProfilePoint* points, int n, uint32_t argb);

}  // namespace tessaro
