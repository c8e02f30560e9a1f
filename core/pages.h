// SPDX-License-Identifier: GPL-3.0-or-later
// Memory for large buffers that are filled once and read soon after: the
// kernel is asked to back it with huge pages (2 MiB) where it allows that,
// so filling a buffer of a few megabytes costs a handful of page faults
// instead of one every 4 KiB, which is most of the cost of a short run on a
// virtual machine.
#pragma once

#include <cstddef>
#include <memory>
#include <new>

namespace tessaro {

namespace detail {
// Below this size the ordinary heap is used.
inline constexpr size_t HugePageThreshold = size_t{128} << 10;
void* AllocateHugePages(size_t bytes);  // throws std::bad_alloc
void FreeHugePages(void* p, size_t bytes) noexcept;
}  // namespace detail

template <class T>
struct HugePageAllocator {
  using value_type = T;
  HugePageAllocator() = default;
  template <class U>
  HugePageAllocator(const HugePageAllocator<U>&) noexcept {}

  T* allocate(size_t n) {
    if (n > static_cast<size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    const size_t bytes = n * sizeof(T);
    if (bytes < detail::HugePageThreshold) return std::allocator<T>().allocate(n);
    return static_cast<T*>(detail::AllocateHugePages(bytes));
  }
  void deallocate(T* p, size_t n) noexcept {
    const size_t bytes = n * sizeof(T);
    if (bytes < detail::HugePageThreshold)
      std::allocator<T>().deallocate(p, n);
    else
      detail::FreeHugePages(p, bytes);
  }
  template <class U>
  bool operator==(const HugePageAllocator<U>&) const noexcept {
    return true;
  }
};

// An array of n uninitialised Ts (trivial ones) from HugePageAllocator.
template <class T>
class HugeArray {
 public:
  explicit HugeArray(size_t n) : n_(n), p_(HugePageAllocator<T>().allocate(n)) {}
  ~HugeArray() { HugePageAllocator<T>().deallocate(p_, n_); }
  HugeArray(const HugeArray&) = delete;
  HugeArray& operator=(const HugeArray&) = delete;
  T* get() const { return p_; }

 private:
  size_t n_;
  T* p_;
};

}  // namespace tessaro
