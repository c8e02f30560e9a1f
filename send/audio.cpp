// SPDX-License-Identifier: GPL-3.0-or-later
#include "send/audio.h"

#include "picture/modules.h"

namespace tessaro::send {
namespace {

constexpr const char* Playing = "playing sound through ALSA";

}  // namespace

std::vector<AudioDevice> PlaybackDevices() {
  return ModuleCall<AudioError>(Module::Sound, &ModuleCalls::playbackDevices, Playing)();
}

AudioOut::AudioOut(const std::string& device, const SoundFormat& format)
    : link_(ModuleCall<AudioError>(Module::Sound, &ModuleCalls::openAudio, Playing)(device,
                                                                                    format)) {}

AudioOut::~AudioOut() = default;

}  // namespace tessaro::send
