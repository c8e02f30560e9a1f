// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/random.h"

#include <chrono>

namespace tessaro {

UniformSource UniformSource::FromClock() {
  // Time of day in nanoseconds: two conversions never share a seed in practice.
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return UniformSource(
      static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
}

}  // namespace tessaro
