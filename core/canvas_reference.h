// SPDX-License-Identifier: GPL-3.0-or-later
// The canvas model written out sample by sample in extended precision: the
// tests' reference, never shipped.
#pragma once

#include <cstdint>

#include "core/canvas.h"

namespace tessaro {

// Frame n of channel ch, limited to -1..1 like the real thing.
long double CanvasReference(const Canvas& canvas, int64_t n, int32_t ch);

}  // namespace tessaro
