// The profile preview's geometry and pens: where a level and a carrier are
// drawn in its 200 x 87 area, and the colours of the two kinds of pass. No
// Qt, so the benchmarks draw with the same rules.
#pragma once

#include <cstdint>

#include "core/rounding.h"

namespace tessaro {

inline int32_t LevelToY(int32_t v) {
  return 86 - v / 3;
}

inline int32_t CarrierToX(int32_t k, int32_t carriers, int32_t left) {
  if (carriers <= 0) return left;
  return RoundHalfEven(static_cast<long double>(k * 200) / carriers) + left;
}

// Packed 0x00BBGGRR pen colours.
inline constexpr uint32_t AdjustPenStart = 0x00F010F0;
inline constexpr uint32_t SynthesisPen = 0x00FFFF00;
// The pen after drawing row r of an adjustment pass.
inline uint32_t AdjustPenAfterRow(int r) {
  return AdjustPenStart + 255u * static_cast<uint32_t>(r);
}

}  // namespace tessaro
