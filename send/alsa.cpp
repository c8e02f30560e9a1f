// SPDX-License-Identifier: GPL-3.0-or-later
// The sound module: playing through ALSA. The only code that links ALSA,
// loaded when a sending starts or the devices are listed.
#include <alsa/asoundlib.h>

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <mutex>

#include "core/format.h"
#include "send/audio.h"
#include "send/modules.h"

namespace tessaro::send {
namespace {

// ALSA prints its own detail ("Unknown PCM nosuch", "cannot find card '0'")
// on stderr, ahead of the bare errno it returns. We keep the first line of
// the current call instead, per thread, and put it into our message.
thread_local std::string tDetail;

void KeepDetail(const char* file, int line, const char* function, int err, const char* fmt, ...) {
  (void)file;
  (void)line;
  (void)function;
  (void)err;
  if (!tDetail.empty()) return;
  char text[512];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(text, sizeof text, fmt, args);
  va_end(args);
  tDetail = text;
}

void QuietAlsa() {
  static std::once_flag once;
  std::call_once(once, [] { snd_lib_error_set_handler(KeepDetail); });
}

std::string Reason(int err) {
  std::string reason = snd_strerror(err);
  if (!tDetail.empty() && tDetail != reason) reason += " (" + tDetail + ")";
  tDetail.clear();
  return reason;
}

// A hint's field, freed as ALSA asks.
std::string HintField(const void* hint, const char* id) {
  std::unique_ptr<char, decltype(&std::free)> value(snd_device_name_get_hint(hint, id), &std::free);
  return value ? std::string(value.get()) : std::string();
}

constexpr unsigned LatencyUs = 100000;

std::vector<AudioDevice> ListPlaybackDevices() {
  QuietAlsa();
  std::vector<AudioDevice> devices;
  void** hints = nullptr;
  if (snd_device_name_hint(-1, "pcm", &hints) < 0 || hints == nullptr) {
    tDetail.clear();
    return devices;
  }
  for (void** h = hints; *h != nullptr; ++h) {
    const std::string name = HintField(*h, "NAME");
    const std::string io = HintField(*h, "IOID");
    if (name.empty() || io == "Input") continue;  // no IOID: both ways
    std::string description = HintField(*h, "DESC");
    for (size_t at; (at = description.find('\n')) != std::string::npos;)
      description.replace(at, 1, " - ");
    devices.push_back({name, description});
  }
  snd_device_name_free_hint(hints);
  tDetail.clear();
  return devices;
}

class AlsaOut : public AudioLink {
 public:
  AlsaOut(const std::string& device, const SoundFormat& format) : name_(device) {
    QuietAlsa();
    tDetail.clear();
    int err = snd_pcm_open(&pcm_, device.c_str(), SND_PCM_STREAM_PLAYBACK, 0);
    if (err < 0) {
      pcm_ = nullptr;
      throw AudioError("cannot open the sound device '" + device + "': " + Reason(err));
    }
    // Resampling allowed: a USB interface may play 48000 Hz only.
    err = snd_pcm_set_params(pcm_, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED,
                             static_cast<unsigned>(format.channels),
                             static_cast<unsigned>(format.rate), 1, LatencyUs);
    snd_pcm_uframes_t buffer = 0;
    snd_pcm_uframes_t period = 0;
    if (err >= 0) err = snd_pcm_get_params(pcm_, &buffer, &period);
    if (err < 0) {
      const std::string reason = Reason(err);
      snd_pcm_close(pcm_);
      pcm_ = nullptr;
      throw AudioError("cannot open the sound device '" + device + "' for " +
                       std::to_string(format.rate) + " Hz " +
                       (format.channels == 1 ? std::string("mono")
                                             : std::to_string(format.channels) + " channels") +
                       ": " + reason);
    }
    period_ = period > 0 ? period : 256;
  }
  ~AlsaOut() override {
    if (pcm_) snd_pcm_close(pcm_);
    tDetail.clear();
  }
  AlsaOut(const AlsaOut&) = delete;
  AlsaOut& operator=(const AlsaOut&) = delete;

  size_t PeriodFrames() const override { return period_; }

  void Write(std::span<const int16_t> samples) override {
    while (!samples.empty()) {
      const snd_pcm_sframes_t n = snd_pcm_writei(pcm_, samples.data(), samples.size());
      if (n < 0) {
        // An underrun (-EPIPE) or a suspend: start again from where we are.
        const int err = snd_pcm_recover(pcm_, static_cast<int>(n), 1);
        if (err < 0) Fail("while playing", err);
        continue;
      }
      samples = samples.subspan(static_cast<size_t>(n));
    }
  }

  int64_t Delay() override {
    snd_pcm_sframes_t delay = 0;
    if (snd_pcm_delay(pcm_, &delay) < 0 || delay < 0) {
      tDetail.clear();
      return 0;
    }
    return delay;
  }

  void Drain() override {
    const int err = snd_pcm_drain(pcm_);
    if (err < 0) Fail("at the end of the sound", err);
  }

  void Drop() override {
    snd_pcm_drop(pcm_);
    tDetail.clear();
  }

 private:
  [[noreturn]] void Fail(const std::string& what, int err) {
    throw AudioError("the sound device '" + name_ + "' failed " + what + ": " + Reason(err));
  }

  snd_pcm_t* pcm_ = nullptr;
  std::string name_;
  size_t period_ = 0;
};

std::unique_ptr<AudioLink> OpenAudio(const std::string& device, const SoundFormat& format) {
  return std::make_unique<AlsaOut>(device, format);
}

}  // namespace
}  // namespace tessaro::send

TESSARO_MODULE_TABLE(tessaro::send::SendModuleCalls, .openAudio = tessaro::send::OpenAudio,
                     .playbackDevices = tessaro::send::ListPlaybackDevices)
