// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/readers/stream.h"

#include <algorithm>

namespace tessaro {

// Example: sample rows {5, 2, 5} give the pairs (5,0), (2,1), (5,2), which sort to (2,1), (5,0),
// (5,2), and kept becomes {2, 5}.
SampledRows::SampledRows(const PixelSample& sample, Picture& out) : sample_(sample), out_(out) {
  for (size_t j = 0; j < sample.rows.size(); ++j)
    byRow_.emplace_back(sample.rows[j], static_cast<int32_t>(j));
  std::sort(byRow_.begin(), byRow_.end());
  for (const auto& [y, j] : byRow_)
    if (kept_.empty() || kept_.back() != y) kept_.push_back(y);
}

bool SampledRows::Wanted(int32_t y) const {
  return std::binary_search(kept_.begin(), kept_.end(), y);
}

void SampledRows::Put(int32_t y, const uint8_t* row) {
  const int bpp = out_.bytesPerPixel();
  // Pairs compare by stored row, then by row of out, and those indices start at 0, so {y, 0} lands
  // on the first pair for y.
  auto it = std::lower_bound(byRow_.begin(), byRow_.end(), std::pair{y, int32_t{0}});
  for (; it != byRow_.end() && it->first == y; ++it) {
    uint8_t* o = out_.row(it->second);
    for (const int32_t x : sample_.columns) {
      std::memcpy(o, row + static_cast<size_t>(x) * bpp, static_cast<size_t>(bpp));
      o += bpp;
    }
  }
}

}  // namespace tessaro
