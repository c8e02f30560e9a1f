// SPDX-License-Identifier: GPL-3.0-or-later
// Where the samples of a sound go.
#pragma once

#include <cstdint>
#include <span>

namespace tessaro {

// Receives the samples in playing order. Blocks are handed over as they are
// made (never more than one row at a time).
class SampleSink {
 public:
  virtual ~SampleSink() = default;
  virtual void Write(std::span<const int16_t> samples) = 0;
};

}  // namespace tessaro
