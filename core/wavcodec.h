// SPDX-License-Identifier: GPL-3.0-or-later
// The one WAV codec: every WAV file the program writes or reads goes through
// here. PCM, 16-bit, any rate and channel count; a 44-byte header (one
// format chunk, one data chunk) on writing, other chunks skipped on reading.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/format.h"

namespace tessaro {

inline constexpr size_t WaveHeaderSize = 44;
using WaveHeaderBytes = std::array<uint8_t, WaveHeaderSize>;

// The canonical header of `dataBytes` bytes of samples in `format` (the RIFF
// size is dataBytes + 36).
WaveHeaderBytes WaveHeader(const SoundFormat& format, uint32_t dataBytes);

// Puts the samples as 2-byte little-endian records at out; returns the bytes
// written (2 per sample).
size_t PutSamples(std::span<const int16_t> samples, uint8_t* out);

// The header and the samples into f. A short write leaves the stream's
// error flag and errno for the caller.
void WriteWave(std::FILE* f, const SoundFormat& format, std::span<const int16_t> samples);

struct SoundData {
  SoundFormat format;
  std::vector<int16_t> samples;  // frames after each other, channels interleaved
};

// The samples of a 16-bit PCM WAV file, at most `maxSeconds` long. Reads
// only a regular file (a FIFO or a device is refused without waiting on it).
// Throws std::runtime_error "PATH: reason" for anything else or a file cut
// short.
SoundData ReadWave(const std::string& path, int32_t maxSeconds = 3600);

// Where the samples of a 16-bit PCM WAV file lie, for a reader that takes
// them a block at a time.
struct WaveLayout {
  SoundFormat format;
  uint64_t dataAt = 0;  // the first sample's offset in the file
  int64_t frames = 0;
};

// The layout of the WAV file open at fd (a regular file of `fileBytes`
// bytes), read with pread. Nothing for anything but the plain case: 16-bit
// PCM (format tag 1, 1..8 channels), samples that are all in the file, at
// least one frame of them.
std::optional<WaveLayout> PlainWaveLayout(int fd, uint64_t fileBytes);

}  // namespace tessaro
