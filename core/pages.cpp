// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/pages.h"

#include <sys/mman.h>

#include <cstdint>

namespace tessaro::detail {
namespace {

constexpr size_t HugePage = size_t{2} << 20;

size_t Rounded(size_t bytes) {
  return (bytes + HugePage - 1) / HugePage * HugePage;
}

}  // namespace

void* AllocateHugePages(size_t bytes) {
  if (bytes > SIZE_MAX - 2 * HugePage) throw std::bad_alloc();
  const size_t length = Rounded(bytes);
  // Map a huge page more than needed and keep the aligned part.
  void* raw =
      mmap(nullptr, length + HugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t aligned = (start + HugePage - 1) & ~(HugePage - 1);
  if (aligned > start) munmap(raw, aligned - start);
  if (const size_t tail = start + HugePage - aligned; tail > 0)
    munmap(reinterpret_cast<void*>(aligned + length), tail);
  auto* p = reinterpret_cast<void*>(aligned);
  // Only advice: without transparent huge pages this is ordinary memory.
  madvise(p, length, MADV_HUGEPAGE);
  return p;
}

void FreeHugePages(void* p, size_t bytes) noexcept {
  munmap(p, Rounded(bytes));
}

}  // namespace tessaro::detail
