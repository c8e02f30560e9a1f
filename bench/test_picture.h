// SPDX-License-Identifier: GPL-3.0-or-later
// The largest picture the benchmarks convert, 200 x 233.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "picture/picture.h"

namespace tessaro {

// A picture-like grey picture: a diagonal gradient with a bright disc, a dark
// bar and a ripple; `noise` instead gives random levels, whose profiles jump
// across the whole surface from carrier to carrier.
inline Picture TestPicture(bool noise = false) {
  Picture p = Picture::Make(200, 233, PixelFormat::Bgr24, SourceDepth::Bits24);
  uint32_t random = 12345;
  for (int r = 0; r < 233; ++r)
    for (int c = 0; c < 200; ++c) {
      int level = 40 + (c + r) * 170 / 433;
      if ((c - 120) * (c - 120) + (r - 90) * (r - 90) < 45 * 45) level = 235;
      if (c > 30 && c < 70 && r > 150 && r < 200) level = 12;
      level += static_cast<int>(6 * std::sin(c * 0.7 + r * 0.3));
      if (noise) {
        random = random * 1664525u + 1013904223u;
        level = static_cast<int>(random >> 24);
      }
      uint8_t* px = p.row(r) + c * 3;
      px[0] = px[1] = px[2] = static_cast<uint8_t>(std::clamp(level, 0, 255));
    }
  return p;
}

}  // namespace tessaro
