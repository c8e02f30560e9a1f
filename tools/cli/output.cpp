// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/cli/output.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "core/replace.h"
#include "core/threads.h"
#include "core/wavcodec.h"

namespace tessaro::cli {
namespace {

std::string Reason() {
  return std::strerror(errno);
}

// The temporary file being written, for the signal handler: a fixed buffer,
// as the handler may only call async-signal-safe functions.
char gTemporary[PATH_MAX];
volatile sig_atomic_t gHaveTemporary = 0;

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

sigset_t CleanupSignals() {
  return SignalSet(kCleanupSignals);
}

// Called with the cleanup signals held off: the temporary's name, or nullptr
// once it is gone.
void MarkTemporary(const char* temp) {
  gHaveTemporary = 0;
  if (temp == nullptr || std::strlen(temp) >= sizeof gTemporary) return;
  std::memcpy(gTemporary, temp, std::strlen(temp) + 1);
  gHaveTemporary = 1;
}

void RemoveTemporaryAndDie(int sig) {
  if (gHaveTemporary) unlink(gTemporary);
  // Die of the same signal, so the caller sees how we ended.
  std::signal(sig, SIG_DFL);
  raise(sig);
}

}  // namespace

std::string WithStemInserted(const std::string& file, const std::string& stem) {
  const size_t slash = file.find_last_of('/');
  const size_t dot = file.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    return file + "-" + stem;
  return file.substr(0, dot) + "-" + stem + file.substr(dot);
}

namespace {

// What a name that is not a regular file holds, for a refusal.
const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISBLK(mode)) return "a block device";
  return "not a regular file";
}

// Fills an open stream and closes it; throws with the reason alone.
void FillAndClose(std::FILE* f, const std::function<void(std::FILE*)>& fill) {
  errno = 0;
  try {
    fill(f);
  } catch (...) {
    std::fclose(f);
    throw;
  }
  const bool failed = std::ferror(f) != 0;
  const int savedErrno = errno;
  if (std::fclose(f) != 0 || failed)
    throw std::runtime_error(failed ? std::strerror(savedErrno) : Reason());
}

// A FIFO, a character device or standard output is written as it is: there
// is no file to replace, and a reader may be waiting on it.
void WriteInto(const std::string& path, int fd, const std::function<void(std::FILE*)>& fill) {
  auto failure = [&](const std::string& reason) {
    return std::runtime_error("cannot write " + path + ": " + reason);
  };
  if (fd < 0) throw failure(Reason());
  std::FILE* f = fdopen(fd, "wb");
  if (!f) {
    const std::string reason = Reason();
    close(fd);
    throw failure(reason);
  }
  try {
    FillAndClose(f, fill);
  } catch (const std::exception& e) {
    throw failure(e.what());
  }
}

}  // namespace

void WriteFileAtomically(const std::string& path, const std::function<void(std::FILE*)>& fill) {
  if (path == StandardOutput) {
    WriteInto("standard output", dup(STDOUT_FILENO), fill);
    return;
  }
  // Only a regular file is replaced.
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) {
    if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)) {
      const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
      struct stat opened {};
      if (fd >= 0 && (fstat(fd, &opened) != 0 || S_ISREG(opened.st_mode))) {
        close(fd);
        throw std::runtime_error("cannot write " + path + ": it changed while it was opened");
      }
      WriteInto(path, fd, fill);
      return;
    }
    if (!S_ISREG(st.st_mode))
      throw std::runtime_error("cannot write " + path + ": it is " + KindOf(st.st_mode) +
                               ", not a file to write into");
  } else if (struct stat link{}; lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    throw std::runtime_error("cannot write " + path + ": it is a link to nothing");
  }

  // Through a link to a file, the file it names is replaced.
  const TemporaryWatch watch{CleanupSignals(), [](const char* temp) { MarkTemporary(temp); }};
  try {
    ReplaceFile(path, fill, {.watch = &watch});
  } catch (const ReplaceError& e) {
    if (e.temp.empty()) throw std::runtime_error("cannot write " + path + ": " + e.what());
    throw std::runtime_error("cannot write " + path + " (" + e.temp + "): " + e.what());
  }
}

void WriteSpectrogramFile(const std::string& path, const waterfall::SpectrogramRows& rows) {
  WriteFileAtomically(path, [&](std::FILE* f) { waterfall::WritePng(f, rows); });
}

void WriteSpectrogramFile(const std::string& path, const waterfall::ShadeImage& image) {
  WriteFileAtomically(path, [&](std::FILE* f) { waterfall::WritePng(f, image); });
}

void RemoveTemporaryOnSignals() {
  HandleUnlessIgnored(kCleanupSignals, RemoveTemporaryAndDie, CleanupSignals(), 0);
  // Past the file-size limit write() then fails with EFBIG, which is reported
  // like any other write error, instead of the process being killed.
  std::signal(SIGXFSZ, SIG_IGN);
}

void WriteWaveFile(const std::string& path, std::span<const int16_t> samples,
                   const SoundFormat& format) {
  WriteFileAtomically(path, [&](std::FILE* f) { WriteWave(f, format, samples); });
}

}  // namespace tessaro::cli
