// SPDX-License-Identifier: GPL-3.0-or-later
// Playing samples on an ALSA device in the sound's own format, with ALSA's
// plug layer converting for devices that need another rate or format.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/format.h"

namespace tessaro::send {

// A sound device that cannot be opened or that failed while playing; what()
// gives ALSA's reason.
class AudioError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct AudioDevice {
  std::string name;         // what to open: "default", "plughw:CARD=CODEC,DEV=0"
  std::string description;  // ALSA's text, its lines joined by " - "
};

// The playback devices ALSA knows (snd_device_name_hint), in its order.
// Throws AudioError when the sound module cannot be loaded.
std::vector<AudioDevice> PlaybackDevices();

// A device as ALSA plays on it, opened in the sound module: only a sending
// or a device list maps ALSA.
class AudioLink {
 public:
  virtual ~AudioLink() = default;
  virtual size_t PeriodFrames() const = 0;
  virtual void Write(std::span<const int16_t> samples) = 0;
  virtual int64_t Delay() = 0;
  virtual void Drain() = 0;
  virtual void Drop() = 0;
};

class AudioOut {
 public:
  // Opens `device` for playback with about 100 ms of buffer. Throws
  // AudioError "cannot open the sound device 'NAME': reason", or the reason
  // the sound module cannot be loaded.
  AudioOut(const std::string& device, const SoundFormat& format);
  ~AudioOut();
  AudioOut(const AudioOut&) = delete;
  AudioOut& operator=(const AudioOut&) = delete;

  // Frames ALSA takes in one period: the size of one write.
  size_t PeriodFrames() const { return link_->PeriodFrames(); }

  // Plays all of `samples`, blocking while the device's buffer is full; an
  // underrun is recovered from. Throws AudioError.
  void Write(std::span<const int16_t> samples) { link_->Write(samples); }

  // Frames written but not yet heard; 0 where the device cannot tell.
  int64_t Delay() { return link_->Delay(); }

  // Waits until everything written is heard (throws AudioError), or drops
  // whatever is still queued.
  void Drain() { link_->Drain(); }
  void Drop() { link_->Drop(); }

 private:
  std::unique_ptr<AudioLink> link_;
};

}  // namespace tessaro::send
