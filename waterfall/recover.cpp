// SPDX-License-Identifier: GPL-3.0-or-later
#include "waterfall/recover.h"

#include <stdexcept>

namespace tessaro::waterfall {

RecoveredPicture RecoverPicture(std::span<const float>, int, const RecoverSettings&) {
  throw std::runtime_error("not yet");
}

}  // namespace tessaro::waterfall
