// SPDX-License-Identifier: GPL-3.0-or-later
// Rounding as the level and preview rules need it.
#pragma once

#include <cstdint>

namespace tessaro {

// Round to nearest, an exact half to the even neighbour.
int32_t RoundHalfEven(long double v);

}  // namespace tessaro
