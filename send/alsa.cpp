// SPDX-License-Identifier: GPL-3.0-or-later
// The sound module: playing through ALSA. The only code that links ALSA,
// loaded when a sending starts or the devices are listed.
#include <alsa/asoundlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <mutex>

#include "core/params.h"
#include "picture/modules.h"
#include "send/audio.h"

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

double Seconds(const snd_htimestamp_t& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

class AlsaOut : public AudioLink {
 public:
  explicit AlsaOut(const std::string& device) : name_(device) {
    QuietAlsa();
    tDetail.clear();
    // Non-blocking: a device that stops taking samples (a frozen sound
    // server) must leave us free to stop and unkey.
    int err = snd_pcm_open(&pcm_, device.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (err < 0) {
      pcm_ = nullptr;
      throw AudioError("cannot open the sound device '" + device + "': " + Reason(err));
    }
    // Resampling allowed: a USB interface may play 48000 Hz only.
    const auto latency = std::chrono::duration_cast<std::chrono::microseconds>(AudioBufferTime);
    err = snd_pcm_set_params(pcm_, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1,
                             SampleRate, 1, static_cast<unsigned>(latency.count()));
    snd_pcm_uframes_t buffer = 0;
    snd_pcm_uframes_t period = 0;
    if (err >= 0) err = snd_pcm_get_params(pcm_, &buffer, &period);
    if (err < 0) {
      const std::string reason = Reason(err);
      snd_pcm_close(pcm_);
      pcm_ = nullptr;
      throw AudioError("cannot open the sound device '" + device +
                       "' for 11025 Hz mono: " + reason);
    }
    frames_ = buffer;
    buffer_ = std::chrono::milliseconds(static_cast<int64_t>(buffer) * 1000 / SampleRate);
  }
  ~AlsaOut() override {
    if (pcm_) snd_pcm_close(pcm_);
    tDetail.clear();
  }
  AlsaOut(const AlsaOut&) = delete;
  AlsaOut& operator=(const AlsaOut&) = delete;

  std::chrono::milliseconds BufferTime() const override { return buffer_; }

  size_t Write(std::span<const int16_t> samples, std::chrono::milliseconds wait) override {
    using Clock = std::chrono::steady_clock;
    const auto until = Clock::now() + wait;
    size_t taken = 0;
    while (taken < samples.size()) {
      const snd_pcm_sframes_t n =
          snd_pcm_writei(pcm_, samples.data() + taken, samples.size() - taken);
      if (n >= 0) {
        taken += static_cast<size_t>(n);
        continue;
      }
      if (n == -EAGAIN) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0) break;
        const int woke = snd_pcm_wait(pcm_, static_cast<int>(left));
        if (woke < 0 && woke != -EPIPE && woke != -ESTRPIPE) Fail("while playing", woke);
        continue;
      }
      if (n == -EPIPE) NoteGap();
      // An underrun (-EPIPE) or a suspend: start again from where we are.
      const int err = snd_pcm_recover(pcm_, static_cast<int>(n), 1);
      if (err < 0) Fail("while playing", err);
    }
    return taken;
  }

  void Start() override {
    if (snd_pcm_state(pcm_) != SND_PCM_STATE_PREPARED) return;
    const snd_pcm_sframes_t avail = snd_pcm_avail(pcm_);
    if (avail < 0 || static_cast<snd_pcm_uframes_t>(avail) >= frames_) return;  // nothing to play
    const int err = snd_pcm_start(pcm_);
    if (err < 0) Fail("at the start of the sound", err);
  }

  int64_t Queued() override {
    const snd_pcm_state_t state = snd_pcm_state(pcm_);
    // Everything played: an underrun at the very end is no gap.
    if (state == SND_PCM_STATE_XRUN || state == SND_PCM_STATE_SETUP) return 0;
    snd_pcm_sframes_t delay = 0;
    const int err = snd_pcm_delay(pcm_, &delay);
    if (err == -EPIPE) return 0;
    if (err < 0) Fail("at the end of the sound", err);
    return std::max<snd_pcm_sframes_t>(delay, 0);
  }

  void Drop() override {
    snd_pcm_drop(pcm_);
    tDetail.clear();
  }

  Underruns Gaps() const override { return gaps_; }

 private:
  [[noreturn]] void Fail(const std::string& what, int err) {
    throw AudioError("the sound device '" + name_ + "' failed " + what + ": " + Reason(err));
  }

  // The device ran dry: how long it has been silent, from its own clock.
  void NoteGap() {
    ++gaps_.count;
    snd_pcm_status_t* status = nullptr;
    if (snd_pcm_status_malloc(&status) < 0) return;
    if (snd_pcm_status(pcm_, status) == 0) {
      snd_htimestamp_t now{}, since{};
      snd_pcm_status_get_htstamp(status, &now);
      snd_pcm_status_get_trigger_htstamp(status, &since);
      const double gap = Seconds(now) - Seconds(since);
      if (gap > 0 && gap < 3600) gaps_.seconds += gap;
    }
    snd_pcm_status_free(status);
  }

  snd_pcm_t* pcm_ = nullptr;
  std::string name_;
  std::chrono::milliseconds buffer_{0};
  snd_pcm_uframes_t frames_ = 0;
  Underruns gaps_;
};

std::unique_ptr<AudioLink> OpenAudio(const std::string& device) {
  return std::make_unique<AlsaOut>(device);
}

}  // namespace
}  // namespace tessaro::send

TESSARO_MODULE(.openAudio = tessaro::send::OpenAudio,
               .playbackDevices = tessaro::send::ListPlaybackDevices)
