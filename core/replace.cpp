// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "core/threads.h"

namespace tessaro {

namespace {

// std::strerror's text is copied into the returned string at once, before any later call can
// change the buffer it points to.
std::string Reason(int err) {
  return std::strerror(err);
}

// The umask can only be read by setting it, so it is set to 0 and put straight back; the first
// call's result is the mask that was in force.
mode_t CurrentUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// A temporary file beside `target`, TARGET.<pid>.tmp, or a short hidden name
// in the same folder when that one would be too long; its descriptor, or -1
// with errno set.
int CreateTemporary(const std::string& target, std::string& temp) {
  // The temporary sits in the target's own folder, so the final rename stays within one file
  // system and replaces the target in one step.
  temp = target + "." + std::to_string(::getpid()) + ".tmp";
  // O_EXCL: never write through someone else's file or link of that name.
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  // Only ENAMETOOLONG falls back to the short name; any other failure, EEXIST included, returns -1
  // with errno as open left it.
  if (fd >= 0 || errno != ENAMETOOLONG) return fd;
  const size_t slash = target.find_last_of('/');
  std::string name = (slash == std::string::npos ? std::string() : target.substr(0, slash + 1)) +
                     ".tessaro-XXXXXX";
  // mkostemp fills in the XXXXXX in place and opens exclusively itself; fchmod then gives the file
  // the mode, 0666 less the umask, that the open above would have given.
  fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) {
    ::fchmod(fd, 0666 & ~CurrentUmask());
    temp = name;
  }
  return fd;
}

// Holds the watch's signals off while the temporary comes or goes.
class Held {
 public:
  explicit Held(const TemporaryWatch* watch) {
    // Without a watch nothing is blocked and held_ stays empty.
    if (watch) held_.emplace(watch->held);
  }

 private:
  std::optional<SignalsBlocked> held_;
};

}  // namespace

void ReplaceFile(const std::string& path, const std::function<void(std::FILE*)>& fill,
                 const ReplaceOptions& options) {
  const TemporaryWatch* watch = options.watch;
  std::string target = path;
  struct stat st {};
  // lstat tells a link from a file; realpath then names the file the link points to, so the rename
  // replaces that file and the link stays a link. A dangling link makes realpath fail, a Create
  // error with no temporary.
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    if (!real) throw ReplaceError(ReplaceError::Step::Create, {}, Reason(errno));
    target = real.get();
  }
  // stat of the resolved target: a missing file passes, and a new one is made.
  if (::stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    throw ReplaceError(ReplaceError::Step::Create, {}, Reason(EISDIR));

  std::string temp;
  int fd = -1;
  {
    // Signals stay held across creating and noting, so a handler never sees a temporary that
    // exists but has not been noted.
    const Held held(watch);
    fd = CreateTemporary(target, temp);
    if (fd >= 0 && watch) watch->note(temp.c_str());
  }
  if (fd < 0) {
    // errno is saved before building the error, whose string work may change it.
    const int err = errno;
    throw ReplaceError(ReplaceError::Step::Create, temp, Reason(err));
  }
  auto discard = [&] {
    const Held held(watch);
    ::unlink(temp.c_str());
    if (watch) watch->note(nullptr);
  };
  auto failed = [&](const std::string& reason) {
    discard();
    return ReplaceError(ReplaceError::Step::Write, temp, reason);
  };
  std::FILE* f = ::fdopen(fd, "wb");
  if (!f) {
    const int err = errno;
    ::close(fd);
    // fdopen failed, so the stream does not own fd and it is closed by hand; after success, fclose
    // closes it.
    throw failed(Reason(err));
  }
  // Cleared so that an error flag left by fill without errno set becomes EIO below, not an older
  // errno.
  errno = 0;
  try {
    fill(f);
  } catch (const std::exception& e) {
    std::fclose(f);
    throw failed(e.what());
  } catch (...) {
    std::fclose(f);
    discard();
    throw;
  }
  // Checks run in order (error flag, flush, optional fsync, close) and the first error is kept;
  // fclose runs in every case. EINVAL from fsync, for files that cannot be synced, is ignored.
  int err = std::ferror(f) != 0 ? (errno != 0 ? errno : EIO) : 0;
  if (err == 0 && std::fflush(f) != 0) err = errno;
  if (err == 0 && options.sync && ::fsync(::fileno(f)) != 0 && errno != EINVAL) err = errno;
  if (std::fclose(f) != 0 && err == 0) err = errno != 0 ? errno : EIO;
  if (err != 0) throw failed(Reason(err));
  // Held until the function returns, so the handler is not told the temporary is gone before the
  // rename has moved it.
  const Held held(watch);
  if (std::rename(temp.c_str(), target.c_str()) != 0) {
    err = errno;
    ::unlink(temp.c_str());
    if (watch) watch->note(nullptr);
    throw ReplaceError(ReplaceError::Step::Write, temp, Reason(err));
  }
  if (watch) watch->note(nullptr);
}

}  // namespace tessaro
