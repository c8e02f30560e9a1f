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

#include "core/params.h"

namespace tessaro {

namespace {

constexpr int16_t Word(char low, char high) {
  return static_cast<int16_t>(static_cast<uint8_t>(low) | static_cast<uint8_t>(high) << 8);
}

constexpr size_t BufferBytes = 64 * 1024;

std::runtime_error FileError(const char* what, const std::string& path, int err) {
  return std::runtime_error(std::string(what) + " " + path + ": " + std::strerror(err));
}

}  // namespace

namespace {

// Canonical RIFF/WAVE header: one format chunk, one data chunk. Only the two
// sizes ever change.
constexpr WaveHeaderWords WaveTemplate = {
    Word('R', 'I'),
    Word('F', 'F'),
    static_cast<int16_t>(83236 % 65536),
    83236 / 65536,  // RIFF size: data size + 36
    Word('W', 'A'),
    Word('V', 'E'),
    Word('f', 'm'),
    Word('t', ' '),
    16,
    0,  // format chunk size
    1,  // PCM
    1,  // channels
    SampleRate,
    0,  // samples per second
    SampleRate * 2,
    0,   // bytes per second
    2,   // block align
    16,  // bits per sample
    Word('d', 'a'),
    Word('t', 'a'),
    static_cast<int16_t>(83200 % 65536),
    83200 / 65536,  // data size
};

void SetSizes(WaveHeaderWords& h, uint32_t dataSize) {
  const uint32_t riffSize = dataSize + 36;
  h[2] = static_cast<int16_t>(riffSize % 65536);
  h[3] = static_cast<int16_t>(riffSize / 65536);
  h[20] = static_cast<int16_t>(dataSize % 65536);
  h[21] = static_cast<int16_t>(dataSize / 65536);
}

}  // namespace

WaveHeaderWords WaveHeader = WaveTemplate;

WaveHeaderWords WaveHeaderFor(uint32_t dataSize) {
  WaveHeaderWords h = WaveTemplate;
  SetSizes(h, dataSize);
  return h;
}

void PatchWaveHeader(uint32_t dataSize) {
  SetSizes(WaveHeader, dataSize);
}

size_t PutSamples(std::span<const int16_t> samples, uint8_t* out) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(out, samples.data(), samples.size_bytes());
  } else {
    for (size_t i = 0; i < samples.size(); ++i) {
      const auto bits = static_cast<uint16_t>(samples[i]);
      out[2 * i] = static_cast<uint8_t>(bits & 0xFF);
      out[2 * i + 1] = static_cast<uint8_t>(bits >> 8);
    }
  }
  return samples.size() * 2;
}

std::string TempWavePath(const std::string& workDir) {
  if (!workDir.empty() && workDir.back() == '/') return workDir + TempWaveName;
  return workDir + "/" + TempWaveName;
}

TempWave::~TempWave() {
  if (file_) std::fclose(file_);
}

void TempWave::OpenTempWave(const std::string& workDir) {
  if (file_) CloseTempWave();
  path_ = TempWavePath(workDir);
  failed_ = false;
  // The name is fixed and the directory may be shared: never follow a link
  // planted there into some other file.
  const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    const int err = errno;
    struct stat st;
    if (err == ELOOP && ::lstat(path_.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
      throw std::runtime_error("Cannot create file " + path_ + ": it is a symbolic link");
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
  used_ = PutSamples(WaveHeader, buffer_.get());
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
