// SPDX-License-Identifier: GPL-3.0-or-later
// What the row-by-row readers (PNG, JPEG, GIF) share: bytes taken from a
// file as the decoder asks for them, and a picture that keeps only the
// stored rows and columns a fit takes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "picture/picture.h"

namespace tessaro {

// Where a reader's bytes come from.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to n bytes into out; fewer only at the end, or on a read error,
  // which Error() then describes.
  virtual size_t Read(uint8_t* out, size_t n) = 0;
  virtual const std::string* Error() const { return nullptr; }
};

class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::span<const uint8_t> data) : data_(data) {}
  size_t Read(uint8_t* out, size_t n) override {
    n = std::min(n, data_.size() - pos_);
    if (n > 0) std::memcpy(out, data_.data() + pos_, n);
    pos_ += n;
    return n;
  }

 private:
  std::span<const uint8_t> data_;
  size_t pos_ = 0;
};

// Asked once a reader knows the stored size and orientation: the rows and
// columns to keep, or nothing to keep the whole picture.
using Sampler =
    std::function<std::optional<PixelSample>(int32_t width, int32_t height, int orientation)>;

// Fills a sampled picture from whole stored rows as they are decoded, in any
// order.
class SampledRows {
 public:
  // `out` is columns x rows of the sample already.
  SampledRows(const PixelSample& sample, Picture& out);
  // Whether any row of `out` takes stored row y.
  bool Wanted(int32_t y) const;
  // Copies the kept pixels of stored row y into every row of `out` that
  // takes it.
  void Put(int32_t y, const uint8_t* row);
  // The stored rows kept, each once, in increasing order.
  const std::vector<int32_t>& Kept() const { return kept_; }

 private:
  const PixelSample& sample_;
  Picture& out_;
  std::vector<std::pair<int32_t, int32_t>> byRow_;  // (stored row, row of out), sorted
  std::vector<int32_t> kept_;
};

}  // namespace tessaro
