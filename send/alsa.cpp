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
#include <optional>
#include <string_view>
#include <thread>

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

// Whether ALSA's file plug-in is the device or in its chain (behind a plug,
// as a recording "tee" is): the dump of a chain names each of its parts.
bool HasFilePlugIn(snd_pcm_t* pcm) {
  if (snd_pcm_type(pcm) == SND_PCM_TYPE_FILE) return true;
  snd_output_t* out = nullptr;
  if (snd_output_buffer_open(&out) < 0) return false;
  bool found = false;
  if (snd_pcm_dump(pcm, out) >= 0) {
    char* text = nullptr;
    const size_t size = snd_output_buffer_string(out, &text);
    found = text && std::string_view(text, size).find("File PCM") != std::string_view::npos;
  }
  snd_output_close(out);
  return found;
}

class AlsaOut : public AudioLink {
 public:
  AlsaOut(const std::string& device, const SoundFormat& format)
      : name_(device), rate_(format.rate) {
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
    err = snd_pcm_set_params(pcm_, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED,
                             static_cast<unsigned>(format.channels),
                             static_cast<unsigned>(format.rate), 1,
                             static_cast<unsigned>(latency.count()));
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
    frames_ = buffer;
    period_ = period > 0 ? period : 256;
    // ALSA's file plug-in writes out the last buffer's worth of what it is
    // given only when more comes, or when it is dropped or closed.
    if (HasFilePlugIn(pcm_)) heldBack_ = buffer;
    buffer_ = std::chrono::milliseconds(static_cast<int64_t>(buffer) * 1000 / rate_);
  }
  ~AlsaOut() override {
    if (pcm_) {
      TakeBack();
      snd_pcm_close(pcm_);
    }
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
      const size_t rest = samples.size() - taken;
      // Polled first: PulseAudio's plug-in notices that it ran dry only
      // when asked this way, and would otherwise play on without a word.
      const int polled = snd_pcm_wait(pcm_, 0);
      snd_pcm_sframes_t n =
          polled == -EPIPE || polled == -ESTRPIPE ? polled : snd_pcm_avail_update(pcm_);
      if (n >= 0) {
        // No more than the device has room for, by its free space and by
        // what it holds: PulseAudio's plug-in takes a second where the
        // buffer holds half, and then nothing until it has run dry (a gap
        // in every sending). Whole periods, or the rest of the sound.
        snd_pcm_sframes_t queued = 0;
        snd_pcm_sframes_t room = n;
        const bool known = snd_pcm_delay(pcm_, &queued) == 0;
        if (known && queued > 0)
          room =
              std::min<snd_pcm_sframes_t>(room, static_cast<snd_pcm_sframes_t>(frames_) -
                                                    std::min<snd_pcm_sframes_t>(queued, frames_));
        const size_t size =
            std::min(rest, static_cast<size_t>(std::max<snd_pcm_sframes_t>(room, 0)));
        if (size > 0 && (size >= period_ || size == rest)) {
          // A period at a time: a device may block in the write whatever
          // SND_PCM_NONBLOCK says (ALSA's file plug-in writes into a pipe
          // or a FIFO as fast as it is read), and then holds us for one
          // period, not for all it has room for.
          n = snd_pcm_writei(pcm_, samples.data() + taken, std::min(size, period_));
        } else {
          const auto left =
              std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
          if (left <= 0) break;
          if (n == 0) {
            const int woke = snd_pcm_wait(pcm_, static_cast<int>(std::min<long>(left, 50)));
            if (woke < 0 && woke != -EPIPE && woke != -ESTRPIPE) Fail("while playing", woke);
          } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long>(left, 5)));
          }
          continue;
        }
      }
      if (n >= 0) {
        taken += static_cast<size_t>(n);
        NoteQueue();
        // Back within the wait, even while the device keeps taking: the
        // caller shows progress (a device that blocks in every write is
        // told apart from one that has stopped) and hears a stop.
        if (Clock::now() >= until) break;
        continue;
      }
      if (n == -EAGAIN) continue;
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

  bool PushOut(std::chrono::milliseconds wait) override {
    if (pushed_ >= heldBack_) return true;
    const std::vector<int16_t> silence(heldBack_ - pushed_);
    pushed_ += Write(silence, wait);
    return pushed_ >= heldBack_;
  }

  void Drop() override {
    TakeBack();
    snd_pcm_drop(pcm_);
    tDetail.clear();
  }

  Underruns Gaps() const override { return gaps_; }

 private:
  [[noreturn]] void Fail(const std::string& what, int err) {
    throw AudioError("the sound device '" + name_ + "' failed " + what + ": " + Reason(err));
  }

  // Takes back what the device holds and has not played, before it is
  // dropped or closed: ALSA's file plug-in then writes out all it holds in
  // one write, and aborts the process when that write comes up short (a
  // FIFO's write cut by a stop, Ctrl-Z; a disk that filled). Rewound, it
  // holds nothing and writes nothing.
  void TakeBack() {
    for (int i = 0; i < 4; ++i) {
      const snd_pcm_sframes_t n = snd_pcm_rewindable(pcm_);
      if (n <= 0 || snd_pcm_rewind(pcm_, static_cast<snd_pcm_uframes_t>(n)) <= 0) break;
    }
    tDetail.clear();
  }

  // When the device will have played all it holds, as far as we know.
  void NoteQueue() {
    snd_pcm_sframes_t delay = 0;
    if (snd_pcm_delay(pcm_, &delay) < 0 || delay < 0) return;
    dryAt_ = std::chrono::steady_clock::now() +
             std::chrono::microseconds(static_cast<int64_t>(delay) * 1000000 / rate_);
  }

  // The device ran dry: silent from when its queue ended until now, when
  // it gets samples again. (A sound server's own clock cannot say: its
  // trigger time is when the stream started.)
  void NoteGap() {
    ++gaps_.count;
    const auto now = std::chrono::steady_clock::now();
    if (dryAt_ && now > *dryAt_)
      gaps_.seconds += std::chrono::duration<double>(now - *dryAt_).count();
    dryAt_.reset();
  }

  snd_pcm_t* pcm_ = nullptr;
  std::string name_;
  int64_t rate_;
  std::chrono::milliseconds buffer_{0};
  snd_pcm_uframes_t frames_ = 0;
  size_t period_ = 256;
  size_t heldBack_ = 0;  // frames
  size_t pushed_ = 0;    // of the silence that puts them out
  Underruns gaps_;
  std::optional<std::chrono::steady_clock::time_point> dryAt_;
};

std::unique_ptr<AudioLink> OpenAudio(const std::string& device, const SoundFormat& format) {
  return std::make_unique<AlsaOut>(device, format);
}

}  // namespace
}  // namespace tessaro::send

TESSARO_MODULE_TABLE(tessaro::send::SendModuleCalls, .openAudio = tessaro::send::OpenAudio,
                     .playbackDevices = tessaro::send::ListPlaybackDevices)
