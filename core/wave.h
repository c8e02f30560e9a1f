// SPDX-License-Identifier: GPL-3.0-or-later
// The WAV writer: mono, 16-bit PCM, 11025 samples per second, a 44-byte
// header, written to the temporary file "tessaroz.tmp" in the working
// directory while a sound is made.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "core/sink.h"

namespace tessaro {

inline constexpr const char* TempWaveName = "tessaroz.tmp";

// 22 little-endian 16-bit words.
using WaveHeaderWords = std::array<int16_t, 22>;
extern WaveHeaderWords WaveHeader;

// The canonical header for dataSize bytes of samples (the RIFF size is
// dataSize + 36); WaveHeader itself is left alone.
WaveHeaderWords WaveHeaderFor(uint32_t dataSize);

// Sets the data size and the RIFF size (data size + 36) of WaveHeader, which
// the window's temporary file is written with.
void PatchWaveHeader(uint32_t dataSize);

std::string TempWavePath(const std::string& workDir);

// Puts the samples as 2-byte little-endian records at out, whole blocks at a
// time; returns the bytes written (2 per sample).
size_t PutSamples(std::span<const int16_t> samples, uint8_t* out);

// The temporary audio file. Failures (create, write, close) throw
// std::runtime_error with a message that names the file and the reason.
class TempWave : public SampleSink {
 public:
  TempWave() = default;
  ~TempWave() override;  // closes quietly if still open
  TempWave(const TempWave&) = delete;
  TempWave& operator=(const TempWave&) = delete;

  // Creates (empties) workDir/tessaroz.tmp and writes WaveHeader. Refuses a
  // symbolic link at that name.
  void OpenTempWave(const std::string& workDir);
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
