// SPDX-License-Identifier: GPL-3.0-or-later
// GCC's vectors of doubles, W lanes wide, for the kernels built once per
// instruction set (a plain build and an AVX2 one of the same template).
#pragma once

#include <cstdint>
#include <cstring>

namespace tessaro::vectors {

template <int W>
struct Vec {
  typedef double D __attribute__((vector_size(W * sizeof(double))));
  typedef int64_t I __attribute__((vector_size(W * sizeof(double))));
};

// The helpers take their vectors by reference: by value, a vector's calling
// convention would differ between the instruction-set builds.
template <class D>
[[gnu::always_inline]] inline void Load(const double* p, D& v) {
  std::memcpy(&v, p, sizeof v);
}

template <class D>
[[gnu::always_inline]] inline void Store(double* p, const D& v) {
  std::memcpy(p, &v, sizeof v);
}

}  // namespace tessaro::vectors
