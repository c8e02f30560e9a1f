// SPDX-License-Identifier: GPL-3.0-or-later
// The working sound: the temporary file "tessaroz.tmp" in the working
// directory that a sound is written into while it is made, as a WAV file of
// the one codec (core/wavcodec.h).
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "core/format.h"
#include "core/sink.h"
#include "core/wavcodec.h"

namespace tessaro {

inline constexpr const char* TempWaveName = "tessaroz.tmp";

std::string TempWavePath(const std::string& workDir);

// The temporary audio file. Failures (create, write, close) throw
// std::runtime_error with a message that names the file and the reason.
class TempWave : public SampleSink {
 public:
  TempWave() = default;
  ~TempWave() override;  // closes quietly if still open
  TempWave(const TempWave&) = delete;
  TempWave& operator=(const TempWave&) = delete;

  // Creates (empties) workDir/tessaroz.tmp and writes the header of
  // `dataBytes` bytes of samples in `format`. Refuses a symbolic link, and
  // anything but a regular file (a FIFO, a device), at that name without
  // waiting on it.
  void OpenTempWave(const std::string& workDir, const SoundFormat& format = ClassicPreset.Format,
                    uint32_t dataBytes = 0);
  void WriteWaveSample(int16_t sample);
  void Write(std::span<const int16_t> samples) override;
  // Flushes and closes, always; throws if anything written was lost (a loss
  // that a write has already reported is not reported again).
  void CloseTempWave();
  bool IsOpen() const { return file_ != nullptr; }

 private:
  void Flush();
  int WriteBuffer();
  std::FILE* file_ = nullptr;
  std::string path_;
  std::unique_ptr<uint8_t[]> buffer_;
  size_t used_ = 0;      // bytes waiting in buffer_
  bool failed_ = false;  // a write failed: every later write fails too
  int failedErrno_ = 0;
};

}  // namespace tessaro
