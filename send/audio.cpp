// SPDX-License-Identifier: GPL-3.0-or-later
#include "send/audio.h"

#include "send/modules.h"

namespace tessaro::send {

std::vector<AudioDevice> PlaybackDevices() {
  return ModuleCall<AudioError>(SoundModule, &SendModuleCalls::playbackDevices)();
}

// The link is opened while the object is built, so a failed open throws out of the constructor and
// no AudioOut ever exists without a link.
AudioOut::AudioOut(const std::string& device, const SoundFormat& format)
    : link_(ModuleCall<AudioError>(SoundModule, &SendModuleCalls::openAudio)(device, format)) {}

AudioOut::~AudioOut() = default;

}  // namespace tessaro::send
