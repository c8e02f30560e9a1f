// SPDX-License-Identifier: GPL-3.0-or-later
// Our own pictures found again in a recording: the carriers in the band,
// the rows by the rhythm of their crossfades, and each pixel's level from
// its carrier's amplitude over the two rows it glides through.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tessaro::waterfall {

// The settings the sound was made with, where known (the window's
// sliders); the rest is found.
struct RecoverSettings {
  std::optional<int32_t> centerHz;
  std::optional<int32_t> bandwidthHz;
  std::optional<int32_t> deltaF;
  std::optional<int32_t> durationS;
  std::optional<int32_t> rows;  // the picture's height, where known (with durationS)
  bool lsb = false;             // the picture was mirrored for a lower-sideband receiver
};

// How far a receiver's tuning may be off.
inline constexpr double MaxOffsetHz = 50;
// The longest stretch of a recording looked through at once: our sounds
// last a minute at most, and the search holds the recording and every
// carrier's amplitude ten milliseconds at a time (about 30 MB for three
// minutes of 200 carriers, beside the samples).
inline constexpr double MaxRecoverSeconds = 180;

// "it is 7200 s long, and a picture is looked for in 180 s at most".
std::string TooLongToRecover(double seconds);

struct RecoveredPicture {
  int width = 0;                  // one pixel a carrier
  int height = 0;                 // one a row
  std::vector<uint8_t> grey;      // rows top first
  std::vector<double> carrierHz;  // of each column, as found
  double offsetHz = 0;            // against the settings' carriers; 0 without settings
  double samplesPerRow = 0;       // of the recording's rate
  double startSeconds = 0;        // where the first (bottom) row starts
  // False where the rows' rhythm was too weak to tell some row counts
  // apart: the height is then the likeliest, not a sure one.
  bool rowsSure = true;
};

// Throws std::runtime_error when no picture is found.
RecoveredPicture RecoverPicture(std::span<const float> samples, int rate,
                                const RecoverSettings& settings);

}  // namespace tessaro::waterfall
