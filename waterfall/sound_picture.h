// SPDX-License-Identifier: GPL-3.0-or-later
// Any recording drawn as a picture: a short-time transform (Hann window)
// over the band and the time span asked for, at the size asked for, its
// power in decibels shaded from a floor to a peak. The recording is read
// once, a block at a time: memory goes with the picture, not the sound.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "waterfall/recording.h"
#include "waterfall/spectrogram.h"

namespace tessaro::waterfall {

// One pixel a bin: about the bins of our own waterfall (5.4 Hz at 11025).
inline constexpr double AnalysisBinHz = 5.4;

enum class PictureLayout {
  Waterfall,    // frequency left to right, newest line at the top
  Spectrogram,  // time left to right, low frequencies at the bottom
};
enum class FrequencyAxis { Linear, Log };
enum class PictureColours { Grey, Waterfall };

struct AnalysisSettings {
  PictureLayout layout = PictureLayout::Waterfall;
  FrequencyAxis axis = FrequencyAxis::Linear;
  double low = 0;    // Hz
  double high = -1;  // Hz; below 0: half the rate
  double from = 0;   // seconds into the recording
  double to = -1;    // seconds; below 0: its end
  // The picture's size without axes; 0 for one pixel per bin (across the
  // frequencies) or per frame (along time).
  int width = 0;
  int height = 0;
  // Brightness range in dB of full scale; nothing: from the noise floor to
  // the peak.
  std::optional<double> floorDb;
  std::optional<double> peakDb;
  // The automatic range's floor at most this far below the peak.
  double widestRangeDb = 120;
  PictureColours colours = PictureColours::Waterfall;
  bool axes = true;
  bool eachChannel = false;  // a picture per channel instead of one of the mix
  // Asked between lines of time; true stops the analysis, which then throws
  // AnalysisStopped (a window closed while a long recording is read).
  std::function<bool()> stopped;
};

struct AnalysisStopped : std::runtime_error {
  AnalysisStopped() : std::runtime_error("the analysis was stopped") {}
};

// Where the frequencies and times of the picture come from.
struct AnalysisShape {
  int fftSize = 0;
  int framesPerLine = 0;  // frames averaged into one line of time
  int frequencyPixels = 0;
  int timePixels = 0;
  double binHz = 0;
  double low = 0, high = 0;      // the band drawn, Hz
  double from = 0, seconds = 0;  // the span drawn
};

// Works out the transform and the picture's size; throws std::runtime_error
// for a band or span outside the recording, or a picture over the size cap.
AnalysisShape ShapeAnalysis(const AnalysisSettings& settings, int rate, int64_t frames);

struct AnalysedPicture {
  ShadeImage image;  // axes included when asked for
  double floorDb = 0, peakDb = 0;
  std::string channel;  // "" for the mix, else "left", "right", "ch3", ...
};

// One picture, or one per channel.
std::vector<AnalysedPicture> AnalyseRecording(Recording& recording,
                                              const AnalysisSettings& settings);

// The picture without axes or shading: the mean power of each pixel in dB
// of full scale, time line after time line (the oldest first), low
// frequencies first within a line. For the tests and for the recovery.
std::vector<std::vector<float>> AnalysePower(Recording& recording, const AnalysisShape& shape,
                                             const AnalysisSettings& settings);

// The band where a recording's sound stands out of its noise floor: the
// frequencies whose loudest line comes half way from the floor to the peak
// (and within 40 dB of the peak), with a tenth of that band (50 Hz at
// least) either side; the whole band of a silent one. Reads the recording
// once.
std::pair<double, double> BusyBand(Recording& recording, const std::function<bool()>& stopped = {});

const std::array<PaletteColour, 256>& GreyPalette();
const std::array<PaletteColour, 256>& ColoursOf(PictureColours colours);

// The floor and peak of a picture's powers (dB): the peak is the strongest,
// the floor the level a tenth of the pixels stay under, kept 20..widestDb
// below the peak. A silent picture gets a range above it, so it is black.
std::pair<double, double> AutoRange(std::vector<float> powerDb, double widestDb = 120);

}  // namespace tessaro::waterfall
