// Measurements of a finished sound: levels, clipping and the band it really
// occupies, and the report line or JSON object that shows them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tools/cli/convert.h"
#include "tools/cli/fft.h"

namespace tessaro::cli {

inline constexpr int ReportFftSize = 4096;
inline constexpr double OccupiedShare = 0.99;

// Mean power of bins 0..n/2 over Hann-windowed frames of n samples with half
// overlap (one zero-padded frame when the sound is shorter than n).
std::vector<double> AveragePowerSpectrum(std::span<const int16_t> samples, int n);

struct SoundFigures {
  int64_t sampleCount = 0;
  double seconds = 0;
  int32_t peak = 0;                // largest |sample|
  double rms = 0;                  // in sample units
  std::optional<double> peakDbfs;  // nothing for silence
  std::optional<double> rmsDbfs;
  std::optional<double> crestDb;
  int64_t clipped = 0;  // samples at +-32700
  // The band holding OccupiedShare of the power, in Hz (bin centres).
  std::optional<double> occupiedLow;
  std::optional<double> occupiedHigh;
};

SoundFigures MeasureSound(std::span<const int16_t> samples);

// The picture options that shaped what was made; each is reported only when
// it was used.
struct PictureChoices {
  std::optional<std::string> text;  // the picture was made from this text
  std::optional<std::string> caption;
  std::optional<Rgb> background;   // when not black
  bool storedOrientation = false;  // --no-auto-orient
  bool lsb = false;
};

std::string ReportLine(const std::string& picture, const std::string& wave, const Conversion& c,
                       const SoundFigures& f, const PictureChoices& choices = {});
std::string ReportJson(const std::string& picture, const std::string& wave, const Conversion& c,
                       const SoundFigures& f, const PictureChoices& choices = {});
std::string ErrorJson(const std::string& picture, const std::string& message);
std::string JsonString(const std::string& text);

// The length of the valid UTF-8 sequence at text[at], or 0 when the byte
// there starts none.
size_t Utf8Length(const std::string& text, size_t at);
// Two lower-case hex digits a byte.
std::string Hex(const std::string& bytes);

}  // namespace tessaro::cli
