// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/worklock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tessaro {

WorkDirLock::WorkDirLock(const std::string& dir)
    : path_(!dir.empty() && dir.back() == '/' ? dir + WorkLockName : dir + "/" + WorkLockName) {
  // A holder removes the file before it lets go, so a lock won on a file that
  // is no longer at the name is worth nothing: try again with the new one.
  for (int attempt = 0; attempt < 8; ++attempt) {
    int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0 && (errno == EACCES || errno == EROFS))
      fd = ::open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);  // another user's file
    if (fd < 0) return;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int err = errno;
      ::close(fd);
      if (err == EWOULDBLOCK) state_ = State::Busy;
      return;
    }
    struct stat held {
    }, named{};
    if (::fstat(fd, &held) == 0 && ::stat(path_.c_str(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
      fd_ = fd;
      state_ = State::Held;
      return;
    }
    ::close(fd);
  }
}

WorkDirLock::~WorkDirLock() {
  if (fd_ < 0) return;
  ::unlink(path_.c_str());
  ::close(fd_);
}

}  // namespace tessaro
