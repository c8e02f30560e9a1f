// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/wave.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace tessaro {

namespace {

constexpr size_t BufferBytes = 64 * 1024;

std::runtime_error FileError(const char* what, const std::string& path, int err) {
  return std::runtime_error(std::string(what) + " " + path + ": " + std::strerror(err));
}

}  // namespace

std::string TempWavePath(const std::string& workDir) {
  if (!workDir.empty() && workDir.back() == '/') return workDir + TempWaveName;
  return workDir + "/" + TempWaveName;
}

TempWave::~TempWave() {
  if (file_) std::fclose(file_);
}

void TempWave::OpenTempWave(const std::string& workDir, const SoundFormat& format,
                            uint32_t dataBytes) {
  if (file_) CloseTempWave();
  path_ = TempWavePath(workDir);
  failed_ = false;
  // The name is fixed and the directory may be shared: never follow a link
  // planted there into some other file, nor wait on a FIFO or a device; the
  // file is emptied only once it is known to be a regular one.
  const int fd =
      ::open(path_.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) {
    const int err = errno;
    struct stat st;
    if (err == ELOOP && ::lstat(path_.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
      throw std::runtime_error("Cannot create file " + path_ + ": it is a symbolic link");
    if (::lstat(path_.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
      throw std::runtime_error("Cannot create file " + path_ + ": it is not a regular file");
    throw FileError("Cannot create file", path_, err);
  }
  struct stat st {};
  if (::fstat(fd, &st) == 0 && !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw std::runtime_error("Cannot create file " + path_ + ": it is not a regular file");
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 || ::ftruncate(fd, 0) != 0) {
    const int err = errno;
    ::close(fd);
    throw FileError("Cannot create file", path_, err);
  }
  file_ = ::fdopen(fd, "wb");
  if (!file_) {
    const int err = errno;
    ::close(fd);
    throw FileError("Cannot create file", path_, err);
  }
  // Our own buffer collects whole blocks; stdio need not copy them again.
  std::setvbuf(file_, nullptr, _IONBF, 0);
  if (!buffer_) buffer_ = std::make_unique_for_overwrite<uint8_t[]>(BufferBytes);
  const WaveHeaderBytes header = WaveHeader(format, dataBytes);
  std::memcpy(buffer_.get(), header.data(), header.size());
  used_ = header.size();
}

void TempWave::WriteWaveSample(int16_t sample) {
  Write(std::span<const int16_t>(&sample, 1));
}

void TempWave::Write(std::span<const int16_t> samples) {
  if (!file_ || failed_) Flush();  // throws: nothing may be dropped silently
  while (!samples.empty()) {
    if (used_ == BufferBytes) Flush();
    const size_t n = std::min(samples.size(), (BufferBytes - used_) / 2);
    used_ += PutSamples(samples.first(n), buffer_.get() + used_);
    samples = samples.subspan(n);
  }
}

// Writes out the buffer; returns 0 or the reason it could not.
int TempWave::WriteBuffer() {
  const size_t size = used_;
  if (size == 0) return 0;
  errno = 0;
  const size_t written = std::fwrite(buffer_.get(), 1, size, file_);
  used_ = 0;
  if (written == size) return 0;
  return errno != 0 ? errno : EIO;
}

void TempWave::Flush() {
  if (!file_) throw std::runtime_error("Cannot write file " + path_ + ": it is not open");
  if (!failed_) {
    if (const int err = WriteBuffer()) {
      failed_ = true;
      failedErrno_ = err;
    }
  }
  if (failed_) throw FileError("Cannot write file", path_, failedErrno_);
}

void TempWave::CloseTempWave() {
  if (!file_) return;
  // A loss that a write has already reported is not reported again.
  int err = failed_ ? 0 : WriteBuffer();
  errno = 0;
  if (std::fclose(file_) != 0 && err == 0 && !failed_) err = errno != 0 ? errno : EIO;
  file_ = nullptr;
  used_ = 0;
  failed_ = false;
  if (err != 0) throw FileError("Cannot write file", path_, err);
}

}  // namespace tessaro
