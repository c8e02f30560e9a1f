// SPDX-License-Identifier: GPL-3.0-or-later
// Replacing a file whole: the new contents go into a fresh temporary file
// beside it, which is renamed onto it at the end, so a failure leaves the
// file as it was and a reader never sees half of it.
#pragma once

#include <signal.h>

#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>

namespace tessaro {

// Where a replacement failed. what() is the reason alone; `temp` names the
// temporary file when one was tried (it is gone by then).
class ReplaceError : public std::runtime_error {
 public:
  enum class Step { Create, Write };
  ReplaceError(Step step, std::string temp, const std::string& reason)
      : std::runtime_error(reason), step(step), temp(std::move(temp)) {}
  Step step;
  std::string temp;
};

// Told the temporary's name once it exists and nullptr once it is gone,
// with `held` blocked meanwhile, so that a signal handler can remove it.
struct TemporaryWatch {
  sigset_t held;
  void (*note)(const char* temp);
};

struct ReplaceOptions {
  bool sync = false;  // on the disk before the rename
  const TemporaryWatch* watch = nullptr;
};

// Writes through `fill` into a fresh file beside `path` (PATH.<pid>.tmp, or a
// short hidden name in that folder when that one would be too long; mode
// 0666 less the umask), then renames it onto `path`; through a link, onto
// the file the link names, the link staying a link. `fill` fails by
// throwing (a std::exception becomes a ReplaceError with its what(); any
// other exception passes through) or by leaving the stream's error flag
// set. Throws ReplaceError: Create for a directory, a link that cannot be
// followed or a temporary that cannot be made; Write for the rest.
void ReplaceFile(const std::string& path, const std::function<void(std::FILE*)>& fill,
                 const ReplaceOptions& options = {});

}  // namespace tessaro
