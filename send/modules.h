// SPDX-License-Identifier: GPL-3.0-or-later
// The sending's modules (core/modules.h): Hamlib and ALSA, each loaded only
// when a sending keys a rig or plays, or the devices are listed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/format.h"
#include "core/modules.h"

namespace tessaro::send {

struct RigSettings;
class RigLink;
struct AudioDevice;
class AudioLink;

struct SendModuleCalls {
  static constexpr uint32_t Version = 1;
  static constexpr uint32_t Kind = 0x53454e44;  // "SEND"
  ModuleTableHead head;
  std::unique_ptr<RigLink> (*openRig)(const RigSettings& settings) = nullptr;
  std::unique_ptr<AudioLink> (*openAudio)(const std::string& device,
                                          const SoundFormat& format) = nullptr;
  std::vector<AudioDevice> (*playbackDevices)() = nullptr;
};

inline constexpr ModuleName RigModule{"tessaro-rig.so", "keying a rig through Hamlib"};
inline constexpr ModuleName SoundModule{"tessaro-sound.so", "playing sound through ALSA"};

}  // namespace tessaro::send
