// SPDX-License-Identifier: GPL-3.0-or-later
#include "send/presets.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/replace.h"
#include "send/rig.h"

namespace tessaro::send {
namespace {

// Throws PresetError for the first rule broken, in order, so an empty name is reported before the
// mode or frequency is looked at.
void CheckPreset(const RigPreset& p) {
  const std::string& n = p.name;
  if (n.empty()) throw PresetError("a preset needs a name");
  if (n.size() > MaxPresetName)
    throw PresetError("the preset name '" + n + "' is longer than " +
                      std::to_string(MaxPresetName) + " characters");
  // Bytes below 0x20 and DEL are refused; the unsigned char cast lets bytes of 0x80 and above, as
  // in UTF-8 names, pass.
  if (std::any_of(n.begin(), n.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }))
    throw PresetError("a preset name holds no control characters (tabs, line breaks)");
  if (n.front() == ' ' || n.back() == ' ')
    throw PresetError("the preset name '" + n + "' starts or ends with a space");
  if (std::find(std::begin(RigModes), std::end(RigModes), p.mode) == std::end(RigModes))
    throw PresetError("the preset '" + n + "' has the mode '" + p.mode +
                      "', which is not a rig mode (USB, LSB, PKTUSB, ...)");
  if (p.frequencyHz < 1 || p.frequencyHz > MaxFrequencyHz)
    throw PresetError("the preset '" + n + "' has no frequency");
}

void WritePresets(const std::string& path, const std::vector<RigPreset>& presets) {
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  // The error code of create_directories is not checked; only a failure of ReplaceFile becomes a
  // PresetError.
  if (!folder.empty()) std::filesystem::create_directories(folder, ec);
  try {
    ReplaceFile(path, [&](std::FILE* f) {
      std::fputs("# Rig presets of Tessaro: FREQUENCY_HZ MODE NAME, one a line\n", f);
      for (const RigPreset& p : presets)
        std::fprintf(f, "%lld %s %s\n", static_cast<long long>(p.frequencyHz), p.mode.c_str(),
                     p.name.c_str());
    });
  } catch (const ReplaceError& e) {
    throw PresetError("cannot write the presets file " + path + ": " + e.what());
  }
}

}  // namespace

bool LowerSideband(std::string_view mode) {
  return mode == "LSB" || mode == "PKTLSB";
}

// For a lower sideband mode: name "40 m", 7171000 Hz, LSB gives "40 m: 7.171000 MHz LSB, lower
// sideband"; any mode other than LSB and PKTLSB reads as upper.
std::string PresetText(const RigPreset& p) {
  return p.name + ": " + FrequencyText(p.frequencyHz) + " " + p.mode + ", " +
         (LowerSideband(p.mode) ? "lower" : "upper") + " sideband";
}

std::string PresetsPath() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // XDG_CONFIG_HOME counts only when it starts with '/'; an empty or relative value falls back to
  // HOME.
  if (config && *config == '/') return std::string(config) + "/tessaro/presets";
  const char* home = std::getenv("HOME");
  if (!home || !*home)
    throw PresetError("no place for the presets: neither XDG_CONFIG_HOME nor HOME is set");
  // A home that is missing is the user's to make, never ours.
  std::error_code ec;
  if (!std::filesystem::is_directory(home, ec))
    throw PresetError("no place for the presets: the home folder " + std::string(home) +
                      " does not exist");
  return std::string(home) + "/.config/tessaro/presets";
}

std::vector<RigPreset> ReadPresets(const std::string& path) {
  std::vector<RigPreset> presets;
  std::error_code ec;
  // A missing file gives no presets; if exists itself fails, ec is set and the open below reports
  // the error.
  if (!std::filesystem::exists(path, ec) && !ec) return presets;
  // Cleared so that an open that fails without setting errno reports EIO, not an older error.
  errno = 0;
  std::ifstream in(path);
  if (!in)
    throw PresetError("cannot read the presets file " + path + ": " +
                      std::strerror(errno ? errno : EIO));
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (line.empty() || line.front() == '#') continue;
    auto bad = [&](const std::string& why) {
      return PresetError(path + " line " + std::to_string(number) + ": " + why);
    };
    const size_t space = line.find(' ');
    // The first two spaces split the line: "14230000 USB 20 m SSTV" gives "14230000", "USB" and
    // "20 m SSTV"; a line with fewer than two spaces is refused.
    const size_t second = space == std::string::npos ? space : line.find(' ', space + 1);
    if (second == std::string::npos) throw bad("not FREQUENCY_HZ MODE NAME");
    RigPreset p;
    const std::string hz = line.substr(0, space);
    // Only plain digits reach ParseFrequency: "14.23M", which it takes elsewhere, is refused in
    // the file.
    const std::optional<int64_t> frequency =
        hz.find_first_not_of("0123456789") == std::string::npos ? ParseFrequency(hz) : std::nullopt;
    if (!frequency) throw bad("'" + hz + "' is not a frequency in hertz");
    p.frequencyHz = *frequency;
    p.mode = line.substr(space + 1, second - space - 1);
    p.name = line.substr(second + 1);
    try {
      CheckPreset(p);
    } catch (const PresetError& e) {
      throw bad(e.what());
    }
    presets.push_back(std::move(p));
  }
  // bad() marks a read error, not the end of the file.
  if (in.bad()) throw PresetError("cannot read the presets file " + path);
  return presets;
}

void SavePreset(const std::string& path, const RigPreset& preset) {
  CheckPreset(preset);
  // The file is read whole first, so a file with a line that is not a preset makes saving throw
  // before anything is written.
  std::vector<RigPreset> presets = ReadPresets(path);
  const auto same = std::find_if(presets.begin(), presets.end(),
                                 [&](const RigPreset& p) { return p.name == preset.name; });
  // Names match exactly, case included; a replaced preset keeps its place.
  if (same != presets.end())
    *same = preset;
  else
    presets.push_back(preset);
  WritePresets(path, presets);
}

bool DeletePreset(const std::string& path, const std::string& name) {
  std::vector<RigPreset> presets = ReadPresets(path);
  const auto kept = std::remove_if(presets.begin(), presets.end(),
                                   [&](const RigPreset& p) { return p.name == name; });
  // Every preset of that name goes; with none, the file is not rewritten.
  if (kept == presets.end()) return false;
  presets.erase(kept, presets.end());
  WritePresets(path, presets);
  return true;
}

std::optional<RigPreset> FindPreset(const std::vector<RigPreset>& presets, std::string_view name) {
  for (const RigPreset& p : presets)
    if (p.name == name) return p;
  return std::nullopt;
}

}  // namespace tessaro::send
