// SPDX-License-Identifier: GPL-3.0-or-later
// The working directory's lock: one window at a time owns the working files
// of a directory. An exclusive advisory lock (flock) on a lock file there,
// held until the object goes.
#pragma once

#include <string>

namespace tessaro {

inline constexpr const char* WorkLockName = ".tessaro.lock";

class WorkDirLock {
 public:
  enum class State {
    Held,        // this object holds the lock
    Busy,        // another holder has it
    Unavailable  // no lock file can be made or opened there (a read-only place)
  };

  // Tries once and never waits.
  explicit WorkDirLock(const std::string& dir);
  // Removes the lock file while still holding it, then lets go.
  ~WorkDirLock();
  WorkDirLock(const WorkDirLock&) = delete;
  WorkDirLock& operator=(const WorkDirLock&) = delete;

  State state() const { return state_; }

 private:
  std::string path_;
  int fd_ = -1;
  State state_ = State::Unavailable;
};

}  // namespace tessaro
