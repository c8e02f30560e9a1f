// The sink every test collects a sound with.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/sink.h"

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

}  // namespace tessaro::test
