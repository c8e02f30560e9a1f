// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/pages.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace tessaro {
namespace {

// Blocks on both sides of the threshold and of whole huge pages: each is
// writable end to end, the large ones start on a huge page, and a freed
// block is gone (its pages are no longer mapped).
TEST(HugePageAllocator, GivesWholeWritableBlocksAndTakesThemBack) {
  constexpr size_t Huge = size_t{2} << 20;
  for (const size_t bytes : {size_t{1}, detail::HugePageThreshold - 1, detail::HugePageThreshold,
                             Huge - 1, Huge, Huge + 1, 3 * Huge + 12345}) {
    HugePageAllocator<uint8_t> allocator;
    uint8_t* p = allocator.allocate(bytes);
    std::memset(p, 0xA5, bytes);
    EXPECT_EQ(p[bytes - 1], 0xA5) << bytes;
    if (bytes >= detail::HugePageThreshold) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % Huge, 0u) << bytes;
      allocator.deallocate(p, bytes);
      unsigned char resident;
      EXPECT_NE(mincore(p, 4096, &resident), 0) << bytes << ": still mapped";
    } else {
      allocator.deallocate(p, bytes);
    }
  }
  // As a container's allocator, growing through the threshold.
  std::vector<int16_t, HugePageAllocator<int16_t>> samples;
  for (int i = 0; i < 700000; ++i) samples.push_back(static_cast<int16_t>(i));
  EXPECT_EQ(samples[699999], static_cast<int16_t>(699999));
}

}  // namespace
}  // namespace tessaro
