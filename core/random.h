// SPDX-License-Identifier: GPL-3.0-or-later
// Uniform random fractions for the carrier table. Seeded from the clock by
// default; a fixed seed makes a conversion repeatable: each value is
// (next() >> 11) * 2^-53 of std::mt19937_64 seeded with that number.
#pragma once

#include <cstdint>
#include <random>

namespace tessaro {

class UniformSource {
 public:
  explicit UniformSource(uint64_t seed) : gen_(seed) {}
  static UniformSource FromClock();

  // A value in [0, 1).
  double Next() { return static_cast<double>(gen_() >> 11) * 0x1.0p-53; }

 private:
  std::mt19937_64 gen_;
};

}  // namespace tessaro
