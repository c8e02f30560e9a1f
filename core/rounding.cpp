// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/rounding.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tessaro {

int32_t RoundHalfEven(long double v) {
  if (std::isnan(v)) return 0;
  const long double down = std::floor(v);
  const long double frac = v - down;
  long double r = down;
  // fmod(down, 2) != 0 means down is odd, so a half goes up to the even neighbour: 2.5 gives 2,
  // 3.5 gives 4, -2.5 (down -3) gives -2. NaN returns 0 and values beyond int32 are clamped.
  if (frac > 0.5L || (frac == 0.5L && std::fmod(down, 2.0L) != 0)) r = down + 1;
  r = std::clamp(r, static_cast<long double>(std::numeric_limits<int32_t>::min()),
                 static_cast<long double>(std::numeric_limits<int32_t>::max()));
  return static_cast<int32_t>(r);
}

}  // namespace tessaro
