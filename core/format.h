// SPDX-License-Identifier: GPL-3.0-or-later
// A sound's format and grid as values. Every stage that makes, writes, reads,
// draws or plays a sound takes them from here; the classic preset is the
// format the window and the converter offer.
#pragma once

#include <cstdint>

namespace tessaro {

enum class SampleType { Int16 };  // signed 16-bit PCM, little-endian in files

struct SoundFormat {
  int32_t rate = 0;  // frames per second
  int32_t channels = 0;
  SampleType type = SampleType::Int16;

  int32_t BytesPerSample() const { return 2; }
  int32_t BytesPerFrame() const { return channels * BytesPerSample(); }
  friend bool operator==(const SoundFormat&, const SoundFormat&) = default;
};

// The carriers and the time slices of a sound: `Carriers` over the band from
// `LowFreq` (carrier i at LowFreq + i * BandwidthHz / Carriers hertz, plus
// the random fraction of each conversion), `Rows` slices over `Duration`
// seconds.
struct SoundGrid {
  int32_t Carriers = 0;
  int32_t Rows = 0;
  int32_t Duration = 0;  // seconds
  int32_t LowFreq = 0;   // Hz
  int32_t BandwidthHz = 0;
};

// A format with the grid it allows.
struct SoundPreset {
  SoundFormat Format;
  int32_t MaxCarriers;  // widest grid
  int32_t MaxRows;      // tallest grid
  int32_t MinDuration;  // seconds
  int32_t MaxDuration;
  // The sample clock is a float counting from here, one per sample; it must
  // stay an exact integer, so a sound ends before 2^24.
  float FirstClock;
};

// The classic sound: mono, 16-bit, 11025 Hz, at most 200 carriers by 233
// rows, 1 to 60 seconds.
inline constexpr SoundPreset ClassicPreset{
    .Format = {.rate = 11025, .channels = 1, .type = SampleType::Int16},
    .MaxCarriers = 200,
    .MaxRows = 233,
    .MinDuration = 1,
    .MaxDuration = 60,
    .FirstClock = 1000000.0f,
};

}  // namespace tessaro
