// SPDX-License-Identifier: GPL-3.0-or-later
// The converter's canvas run: each picture laid on the canvas and written as
// a sound file through libsndfile.
#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "convert/canvas.h"
#include "core/soundfile.h"
#include "tools/cli/options.h"
#include "tools/cli/progress.h"

namespace tessaro::cli {

// --peak for the canvas: measures the sound in a first pass and lowers
// canvas.gain, when it must, so that no sample passes `dbfs` (and the 16-bit
// file's rounding stays within PeakLimitFor). Returns the factor applied.
double KeepBelow(Canvas& canvas, double dbfs);

struct CanvasJob {
  std::string picture;
  std::optional<std::string> right;  // the right channel's picture
  std::string sound;
  bool named = false;  // the name was given with -o FILE
  std::optional<std::string> spectrogram;
};

// The choices of a run from its options, with the defaults filled in for the
// picture's slices (for --pps).
CanvasChoices CanvasChoicesFor(const CanvasOptions& options, int32_t slices);

// The file type: --format, else the output's extension.
SoundFileType CanvasFileType(const CanvasOptions& options, const std::string& sound);

// "cat.png -> cat.wav: canvas (the classic preset left): 44100 Hz, wav16,
// mono, 30.000 s, 768 carriers log 20..20000 Hz, 1024 slices, 34.1 slices/s"
// With bands per octave, their number follows the band.
std::string CanvasReportLine(const CanvasJob& job, const Canvas& canvas,
                             const CanvasChoices& choices, SoundFileType type,
                             std::optional<int32_t> perOctave = std::nullopt);

// Runs the jobs; returns the exit status. A progress bar follows each sound
// on `err` when `terminal` allows one.
int RunCanvas(const Options& options, const std::vector<CanvasJob>& jobs, std::ostream& out,
              std::ostream& err, const std::filesystem::path& pluginDir,
              const Terminal& terminal = {});

}  // namespace tessaro::cli
