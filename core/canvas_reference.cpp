// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/canvas_reference.h"

#include <algorithm>
#include <cmath>

namespace tessaro {

long double CanvasReference(const Canvas& canvas, int64_t n, int32_t ch) {
  const long double pi = 3.141592653589793238462643383279502884L;
  // Linear scan for the slice holding frame n; it stops with SliceStart(j) <= n < SliceStart(j +
  // 1).
  int64_t j = 0;
  while (canvas.SliceStart(j + 1) <= n) ++j;
  const int64_t s0 = canvas.SliceStart(j), s1 = canvas.SliceStart(j + 1);
  // Raised-cosine weight across the slice: 0 at its start, 0.5 halfway, rising toward 1 at the
  // next slice's start.
  const long double w = 0.5L - 0.5L * cosl(pi * static_cast<long double>(n - s0) / (s1 - s0));
  const int32_t carriers = canvas.carriers();
  const auto& plane = canvas.levels[ch];
  long double sum = 0;
  for (int32_t i = 0; i < carriers; ++i) {
    const long double a0 = plane[j * carriers + i];
    // After the last slice the level fades toward zero instead of reading past the plane.
    const long double a1 = j + 1 < canvas.slices ? plane[(j + 1) * carriers + i] : 0.0L;
    const long double cycles =
        static_cast<long double>(n) * canvas.step[i] + static_cast<long double>(canvas.phase[i]);
    // Only the fractional cycle goes to sinl, so its argument stays within 0..2 pi however large n
    // grows.
    sum += (a0 + (a1 - a0) * w) * sinl(2 * pi * (cycles - floorl(cycles)));
  }
  return std::clamp(canvas.gain * sum, -1.0L, 1.0L);
}

}  // namespace tessaro
