// SPDX-License-Identifier: GPL-3.0-or-later
// Playing samples on an ALSA device in the sound's own format, with ALSA's
// plug layer converting for devices that need another rate or format.
#pragma once

#include <chrono>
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

// Gaps in the sound: the device ran dry mid-sound and played silence.
struct Underruns {
  int count = 0;
  double seconds = 0;  // their length, as the device's clock measured it
};

// A device as ALSA plays on it, opened in the sound module: only a sending
// or a device list maps ALSA. Never blocks for longer than it is told: a
// device that stops taking samples must not hold up the one who waits.
class AudioLink {
 public:
  virtual ~AudioLink() = default;
  virtual std::chrono::milliseconds BufferTime() const = 0;
  virtual size_t Write(std::span<const int16_t> samples, std::chrono::milliseconds wait) = 0;
  virtual void Start() = 0;
  virtual int64_t Queued() = 0;
  virtual bool PushOut(std::chrono::milliseconds wait) = 0;
  virtual void Drop() = 0;
  virtual Underruns Gaps() const = 0;
};

// How long a device's buffer holds. Under load on a 2-core machine 100 ms
// ran dry in 3 of 25 sendings through PulseAudio (aplay likewise), 1 s in
// none; 500 ms ran dry in none of ours, and keeps Stop quick.
inline constexpr std::chrono::milliseconds AudioBufferTime{500};

class AudioOut {
 public:
  // Opens `device` for playback with AudioBufferTime of buffer. Throws
  // AudioError "cannot open the sound device 'NAME': reason", or the reason
  // the sound module cannot be loaded.
  AudioOut(const std::string& device, const SoundFormat& format);
  ~AudioOut();
  AudioOut(const AudioOut&) = delete;
  AudioOut& operator=(const AudioOut&) = delete;

  // How much the device holds once its buffer is full.
  std::chrono::milliseconds BufferTime() const { return link_->BufferTime(); }

  // Gives the device as much of `samples` as it takes within `wait` and
  // returns how many it took (0: its buffer stayed full). A device that
  // blocks in its writes (a pipe) may hold it one period longer. A gap (the
  // device ran dry) is recovered from and counted. Throws AudioError.
  size_t Write(std::span<const int16_t> samples, std::chrono::milliseconds wait) {
    return link_->Write(samples, wait);
  }

  // Once everything is written: starts a device that still waits for a
  // full buffer (a sound shorter than it).
  void Start() { link_->Start(); }

  // Samples taken but not yet heard; 0 once it has played them all.
  int64_t Queued() { return link_->Queued(); }

  // Once everything is played: puts out what the device keeps back until
  // more follows (ALSA's file plug-in keeps its last buffer's worth) by
  // giving it that much silence, which Drop() takes back; true when done,
  // false when `wait` ran out first. Throws AudioError.
  bool PushOut(std::chrono::milliseconds wait) { return link_->PushOut(wait); }

  // Drops whatever is still queued, and whatever the device keeps back.
  void Drop() { link_->Drop(); }

  Underruns Gaps() const { return link_->Gaps(); }

 private:
  std::unique_ptr<AudioLink> link_;
};

}  // namespace tessaro::send
