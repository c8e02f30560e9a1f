// SPDX-License-Identifier: GPL-3.0-or-later
// Playing samples on an ALSA device: mono, 16-bit, 11025 per second, with
// ALSA's plug layer converting for devices that need another rate or format.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

struct _snd_pcm;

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
std::vector<AudioDevice> PlaybackDevices();

class AudioOut {
 public:
  // Opens `device` for playback with about 100 ms of buffer. Throws
  // AudioError "cannot open the sound device 'NAME': reason".
  explicit AudioOut(const std::string& device);
  ~AudioOut();
  AudioOut(const AudioOut&) = delete;
  AudioOut& operator=(const AudioOut&) = delete;

  // Frames ALSA takes in one period: the size of one write.
  size_t PeriodFrames() const { return period_; }

  // Plays all of `samples`, blocking while the device's buffer is full; an
  // underrun is recovered from. Throws AudioError.
  void Write(std::span<const int16_t> samples);

  // Frames written but not yet heard; 0 where the device cannot tell.
  int64_t Delay();

  // Waits until everything written is heard (throws AudioError), or drops
  // whatever is still queued.
  void Drain();
  void Drop();

 private:
  [[noreturn]] void Fail(const std::string& what, int err);

  _snd_pcm* pcm_ = nullptr;
  std::string name_;
  size_t period_ = 0;
};

}  // namespace tessaro::send
