// SPDX-License-Identifier: GPL-3.0-or-later
// Command-line options of tessaro-cli: the window's sliders as options, the
// output places and the checks a user can ask for.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "convert/canvas.h"
#include "core/params.h"
#include "core/soundfile.h"
#include "picture/picture.h"
#include "send/cwid.h"
#include "send/sender.h"

namespace tessaro::cli {

// Bad usage: the message names the option and what it accepts.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A centre or bandwidth setting, kept in the order given: like two sliders
// moved one after the other, the later one wins the 100 Hz floor coupling.
struct FrequencyMove {
  Param param;    // Param::Center10Hz or Param::Bandwidth10Hz
  int32_t value;  // in units of 10 Hz
};

// The canvas's options; any of them leaves the classic preset.
struct CanvasOptions {
  bool given = false;
  std::optional<int32_t> rate;
  std::optional<double> low, high;
  std::optional<CanvasScale> scale;
  std::optional<int32_t> bandsPerOctave;  // carriers 1/N octave apart (a log scale)
  std::optional<double> length;           // seconds
  std::optional<double> pps;              // picture slices per second
  std::optional<CanvasLayout> layout;
  std::optional<CanvasFit> fit;
  std::optional<SoundFileType> format;
  bool stereo = false;               // red on the left, green on the right
  std::optional<std::string> right;  // the right channel's own picture
  std::optional<double> gamma;
  std::optional<double> dbRange;
  std::optional<std::string> mix;  // the track the picture's sound is added to
  double at = 0;                   // seconds into the track
  double gainDb = 0;               // of the picture's sound
  bool atGiven = false, gainGiven = false;
};

struct Options {
  std::vector<std::string> pictures;
  std::optional<std::string> output;  // -o: a directory, or one WAV file
  std::vector<FrequencyMove> frequencyMoves;
  std::optional<int32_t> deltaF;
  std::optional<int32_t> duration;
  std::optional<int32_t> contrast;
  std::optional<int32_t> brightness;
  bool inverted = false;
  std::optional<uint64_t> seed;
  bool force = false;
  bool report = false;
  bool json = false;
  std::optional<std::string> spectrogram;
  std::optional<std::string> text;     // the picture is made from this text
  std::optional<std::string> caption;  // a strip of text under each picture
  bool lsb = false;                    // columns mirrored for lower sideband
  std::optional<Rgb> background;       // behind transparent parts; black without
  bool autoOrient = true;
  bool play = false;     // send each sound after making it
  bool noSave = false;   // with play: no WAV file
  bool verbose = false;  // with play: Hamlib's trace after a rig's failure
  bool listDevices = false;
  send::SendSettings sending;  // device, level, rig and PTT as given
  CanvasOptions canvas;
  std::vector<std::string> presetOnly;  // options given that only the preset has
  send::CwId cwId;                      // the call sign sent in Morse with each sound
  std::optional<double> peakDbfs;       // --peak: the sound kept below this
  bool rigGiven = false;                // --rig
  std::optional<std::string> preset;    // --preset: the rig's frequency and mode, the sideband
  // Keeping presets: the run does this and ends.
  bool listPresets = false;
  std::optional<std::string> savePreset, deletePreset;
  bool help = false;
  bool version = false;
};

// Throws UsageError. Does not look at the file system.
Options ParseArguments(std::span<const std::string> args);

// "#rrggbb" of a colour.
std::string ColourText(Rgb c);

std::string HelpText();
std::string VersionText();

}  // namespace tessaro::cli
