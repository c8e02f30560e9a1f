// SPDX-License-Identifier: GPL-3.0-or-later
// The canvas made in the frequency domain. Within one slice every carrier is
// at most three steady tones: the carrier at the slice's mean level, and the
// raised cosine's glide as two tones half a cycle per slice above and below
// it. A stretch of a slice is then a sum of steady tones: each is laid on an
// oversampled spectrum through a narrow kernel, one inverse transform gives
// the stretch, and dividing by the kernel's own transform takes the kernel
// back out. The cost is per tone and per transform, not per carrier and
// sample.
#pragma once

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

// The direct sum (in canvas.cpp).
void CanvasFramesDirect(const Canvas& canvas, int64_t begin, int64_t end, std::span<float> out);

// The shortest stretch of a slice that Best makes by the transform. Measured
// (a slice's worth of frames, every carrier sounding): both costs grow with
// the carriers, and the transform overtakes the direct sum between 96 and 128
// frames for anything from 8 to 4096 carriers.
inline constexpr int64_t CanvasTransformFrom = 112;

}  // namespace tessaro
