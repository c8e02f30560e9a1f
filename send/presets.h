// SPDX-License-Identifier: GPL-3.0-or-later
// The operator's rig presets: named frequency and mode pairs (the mode gives
// the sideband, and so whether the picture is mirrored), kept in a plain
// text file that the converter and the window both read and write.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tessaro::send {

inline constexpr size_t MaxPresetName = 40;

// A presets file that cannot be read or written, or a preset that cannot be
// kept; what() says which and why.
class PresetError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct RigPreset {
  std::string name;
  int64_t frequencyHz = 0;
  std::string mode;  // one of RigModes
};

// Lower sideband modes (LSB, PKTLSB): a receiver there shows the audio
// mirrored, so the picture is mirrored to read the right way round.
bool LowerSideband(std::string_view mode);

// "20 m SSTV: 14.230000 MHz USB, upper sideband".
std::string PresetText(const RigPreset& p);

// $XDG_CONFIG_HOME/tessaro/presets, or ~/.config/tessaro/presets; throws
// PresetError when neither variable is set or the home folder is missing.
std::string PresetsPath();

// The presets of the file, in its order; none when there is no file. One a
// line: "FREQUENCY_HZ MODE NAME" (the name is the rest of the line); blank
// lines and lines starting with # are skipped. Throws PresetError naming
// the file and line of one that is not a preset.
std::vector<RigPreset> ReadPresets(const std::string& path);

// Adds `preset`, or replaces the one of its name, and writes the file whole
// (its folder made when missing). Throws PresetError for a name that is
// empty, longer than MaxPresetName, holds a control character or starts or
// ends with a space; a mode not in RigModes; or a file that cannot be
// written.
void SavePreset(const std::string& path, const RigPreset& preset);

// Removes the preset of that name; false when there was none.
bool DeletePreset(const std::string& path, const std::string& name);

std::optional<RigPreset> FindPreset(const std::vector<RigPreset>& presets, std::string_view name);

}  // namespace tessaro::send
