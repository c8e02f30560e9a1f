// SPDX-License-Identifier: GPL-3.0-or-later
// A file descriptor owned by one scope: closed when the scope ends, or
// earlier on request so that a failing close can be reported.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace tessaro {

class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Hands the descriptor over (to fdopen, say); this no longer closes it.
  int release() { return std::exchange(fd_, -1); }
  // Closes now; false when the close failed (data may be lost).
  bool Close() { return ::close(release()) == 0; }

 private:
  int fd_;
};

// Reads n bytes at offset `at`, whatever interrupts; false at the end of the
// file or on an error (errno tells which).
inline bool ReadAllAt(int fd, void* to, size_t n, off_t at) {
  auto* p = static_cast<uint8_t*>(to);
  while (n > 0) {
    const ssize_t r = ::pread(fd, p, n, at);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
    at += r;
  }
  return true;
}

}  // namespace tessaro
