// SPDX-License-Identifier: GPL-3.0-or-later
// Bounds-checked reading of a file held in memory: little-endian fields in
// order, and plain loads for loops that have checked their bounds already.
// Any reader may use it; running past the end throws the reader's own
// "truncated header" message. The grey working file reads its fields with
// the same loads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "picture/readers/problem.h"

namespace tessaro {

inline uint16_t LoadLE16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

inline uint32_t LoadLE32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

class ByteReader {
 public:
  // A read past the end throws "Invalid <format> file: truncated header";
  // `format` must outlive the reader (a string literal).
  ByteReader(std::span<const uint8_t> data, const char* format) : data_(data), format_(format) {}

  size_t size() const { return data_.size(); }
  size_t pos() const { return pos_; }
  size_t remaining() const { return data_.size() - pos_; }
  bool has(uint64_t n) const { return n <= remaining(); }

  void seek(uint64_t pos) {
    if (pos > data_.size()) fail();
    pos_ = static_cast<size_t>(pos);
  }
  void skip(uint64_t n) {
    if (!has(n)) fail();
    pos_ += static_cast<size_t>(n);
  }

  uint8_t u8() { return *take(1); }
  uint16_t u16() { return LoadLE16(take(2)); }
  uint32_t u32() { return LoadLE32(take(4)); }
  int16_t i16() { return static_cast<int16_t>(u16()); }
  int32_t i32() { return static_cast<int32_t>(u32()); }

  // The next n bytes, as a view into the data.
  std::span<const uint8_t> bytes(uint64_t n) {
    const uint8_t* p = take(n);
    return {p, static_cast<size_t>(n)};
  }

  [[noreturn]] void fail() const { ThrowInvalid(format_, "truncated header"); }

 private:
  const uint8_t* take(uint64_t n) {
    if (!has(n)) fail();
    const uint8_t* p = data_.data() + pos_;
    pos_ += static_cast<size_t>(n);
    return p;
  }

  std::span<const uint8_t> data_;
  const char* format_;
  size_t pos_ = 0;
};

}  // namespace tessaro
