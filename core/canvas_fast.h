// SPDX-License-Identifier: GPL-3.0-or-later
// The canvas made in the frequency domain. Within one slice a carrier is a
// sine at the slice's mean level less a sine at its change of level times
// the raised cosine. All carriers' sines at the mean levels make one sound
// of steady tones, those at the changes another. A stretch of a slice is
// made from them: each tone is laid on an oversampled spectrum through a
// narrow kernel, one inverse transform gives both sounds, dividing by the
// kernel's own transform takes the kernel back out, and the raised cosine
// is applied frame by frame. The cost is per tone and per transform, not per
// carrier and frame.
#pragma once

#include <cmath>
#include <cstdint>
#include <span>

#include "core/canvas.h"

namespace tessaro {

// How frames are made: every carrier summed sample by sample, every piece
// through the transform, or whichever costs less piece by piece.
enum class CanvasPath { Best, Direct, Transform };

// CanvasFrames by the given path.
void CanvasFramesBy(CanvasPath path, const Canvas& canvas, int64_t begin, int64_t end,
                    std::span<float> out);

// Which build of the transform runs: the best this processor has (AVX2
// where there is one), or the portable one (for the tests).
enum class CanvasBuild { Best, Portable };
void CanvasTransformUse(CanvasBuild build);

// The fraction of n * step + phase, in cycles, from the exact product: the
// carrier's phase at frame n, the same on every path.
inline double PhaseCycles(int64_t n, double step, double phase) {
  const double x = static_cast<double>(n);
  const double hi = x * step;
  const double lo = std::fma(x, step, -hi);
  double f = (hi - std::floor(hi)) + lo + phase;
  return f - std::floor(f);
}

// The direct sum (in canvas.cpp).
void CanvasFramesDirect(const Canvas& canvas, int64_t begin, int64_t end, std::span<float> out);

// The shortest stretch of a slice that Best makes by the transform, for that
// many sounding carriers. Measured (slices of one length, every carrier
// sounding, a call of many slices): the transform costs less from 32 frames
// with 12 carriers or more, from 96 frames with 4 to 11 and from 192 frames
// with fewer; the direct sum of a few carriers costs as much as that of 8.
inline int64_t CanvasTransformFrom(int32_t sounding) {
  return sounding >= 12 ? 32 : sounding >= 4 ? 96 : 192;
}

}  // namespace tessaro
