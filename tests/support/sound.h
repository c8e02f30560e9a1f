// SPDX-License-Identifier: GPL-3.0-or-later
// What the tests make sounds with: one sink that collects them, and the
// records of a sound laid out as the level pass and PrepareSynthesis leave
// them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "core/params.h"
#include "core/random.h"
#include "core/sink.h"
#include "core/synthesis.h"

namespace tessaro::test {

// Collects the samples and remembers where each block started.
class CollectSink : public SampleSink {
 public:
  std::vector<int16_t> samples;
  std::vector<size_t> blockStarts;
  void Write(std::span<const int16_t> block) override {
    blockStarts.push_back(samples.size());
    samples.insert(samples.end(), block.begin(), block.end());
  }
};

// A width x height picture laid into the raster, level(c, r) at picture
// column c, row r, with PicWidth, PicHeight and MaxRowSum (the largest row
// sum) as a level pass leaves them.
template <class Level>
void LayPicture(SharedState& s, int width, int height, Level level) {
  s.PicWidth = width;
  s.PicHeight = height;
  s.MaxRowSum = 0;
  for (int r = 0; r < height; ++r) {
    float rowSum = 0;
    for (int c = 0; c < width; ++c) {
      const int v = level(c, r);
      s.Raster.at(c + 1, r + 1) = static_cast<uint8_t>(v);
      rowSum += static_cast<float>(v);
    }
    s.MaxRowSum = std::max(s.MaxRowSum, rowSum);
  }
}

// The synthesis tables, with the random fractions of UniformSource(seed).
inline void Prepare(const ConversionParameters& p, SharedState& s, uint64_t seed) {
  UniformSource rng(seed);
  PrepareSynthesis(p, s, rng);
}

}  // namespace tessaro::test
