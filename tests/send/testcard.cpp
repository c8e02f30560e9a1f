// SPDX-License-Identifier: GPL-3.0-or-later
// A sound card for the tests, as an ALSA plug-in: it plays mono 16-bit
// samples at 11025 per second by the clock, and runs dry as a card does
// when its writer falls behind: ALSA then reports an underrun. Its writer
// can be held up once, as a starved thread would be:
//   pcm.name { type tessaro_test_card hold_after_ms 600 hold_ms 650 }
// holds the write that brings the sound past 600 ms for 650 ms.
#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>
#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
constexpr unsigned Rate = 11025;

struct Card {
  snd_pcm_ioplug_t io{};
  Clock::time_point started;
  bool running = false;
  long holdAfter = -1;  // frames written before the hold, -1: never
  long holdMs = 0;
  long written = 0;  // over the whole sending, across restarts
};

Card* Of(snd_pcm_ioplug_t* io) {
  return static_cast<Card*>(io->private_data);
}

// Frames played since the start, by the clock.
snd_pcm_uframes_t Played(const Card& c) {
  const double seconds = std::chrono::duration<double>(Clock::now() - c.started).count();
  return static_cast<snd_pcm_uframes_t>(seconds * Rate);
}

int Start(snd_pcm_ioplug_t* io) {
  Card* c = Of(io);
  c->started = Clock::now();
  c->running = true;
  return 0;
}

int Stop(snd_pcm_ioplug_t* io) {
  Of(io)->running = false;
  return 0;
}

int Prepare(snd_pcm_ioplug_t* io) {
  Of(io)->running = false;
  return 0;
}

// Everything written is played, then the card runs dry: an underrun.
snd_pcm_sframes_t Pointer(snd_pcm_ioplug_t* io) {
  const Card* c = Of(io);
  if (!c->running) return static_cast<snd_pcm_sframes_t>(io->hw_ptr);
  const snd_pcm_uframes_t played = Played(*c);
  if (played > io->appl_ptr) return -EPIPE;
  return static_cast<snd_pcm_sframes_t>(played);
}

// What is queued and not yet played, by the clock, as a card's driver
// tells it.
int Delay(snd_pcm_ioplug_t* io, snd_pcm_sframes_t* delay) {
  const Card* c = Of(io);
  const snd_pcm_uframes_t played = c->running ? Played(*c) : io->hw_ptr;
  if (played > io->appl_ptr) return -EPIPE;
  *delay = static_cast<snd_pcm_sframes_t>(io->appl_ptr - played);
  return 0;
}

snd_pcm_sframes_t Transfer(snd_pcm_ioplug_t* io, const snd_pcm_channel_area_t*, snd_pcm_uframes_t,
                           snd_pcm_uframes_t size) {
  Card* c = Of(io);
  const long before = c->written;
  c->written += static_cast<long>(size);
  if (c->holdAfter >= 0 && before < c->holdAfter && c->written >= c->holdAfter)
    std::this_thread::sleep_for(std::chrono::milliseconds(c->holdMs));
  return static_cast<snd_pcm_sframes_t>(size);
}

// The timer wakes a waiting writer every few ms; room decides.
int PollRevents(snd_pcm_ioplug_t* io, struct pollfd* pfd, unsigned int nfds,
                unsigned short* revents) {
  uint64_t ticks = 0;
  if (nfds > 0 && (pfd[0].revents & POLLIN)) (void)!read(io->poll_fd, &ticks, sizeof ticks);
  const Card* c = Of(io);
  const snd_pcm_uframes_t played = c->running ? Played(*c) : io->hw_ptr;
  // Run dry: ready, for the writer to hear of it.
  const bool room =
      played >= io->appl_ptr || io->appl_ptr - played + io->period_size <= io->buffer_size;
  *revents = room ? POLLOUT : 0;
  return 0;
}

int Close(snd_pcm_ioplug_t* io) {
  Card* c = Of(io);
  close(io->poll_fd);
  delete c;
  return 0;
}

snd_pcm_ioplug_callback_t MakeCallbacks() {
  snd_pcm_ioplug_callback_t c{};
  c.start = Start;
  c.stop = Stop;
  c.pointer = Pointer;
  c.transfer = Transfer;
  c.close = Close;
  c.prepare = Prepare;
  c.poll_revents = PollRevents;
  c.delay = Delay;
  return c;
}
const snd_pcm_ioplug_callback_t Callbacks = MakeCallbacks();

long Number(snd_config_t* n) {
  long value = -1;
  snd_config_get_integer(n, &value);
  return value;
}

}  // namespace

extern "C" {

SND_PCM_PLUGIN_DEFINE_FUNC(tessaro_test_card) {
  (void)root;
  if (stream != SND_PCM_STREAM_PLAYBACK) return -EINVAL;
  Card* c = new Card;
  snd_config_iterator_t i, next;
  snd_config_for_each(i, next, conf) {
    snd_config_t* n = snd_config_iterator_entry(i);
    const char* id = nullptr;
    if (snd_config_get_id(n, &id) < 0) continue;
    if (std::strcmp(id, "hold_after_ms") == 0) c->holdAfter = Number(n) * Rate / 1000;
    if (std::strcmp(id, "hold_ms") == 0) c->holdMs = Number(n);
  }
  c->io.version = SND_PCM_IOPLUG_VERSION;
  c->io.name = "Tessaro's test card";
  c->io.flags = SND_PCM_IOPLUG_FLAG_BOUNDARY_WA | SND_PCM_IOPLUG_FLAG_MONOTONIC;
  c->io.callback = &Callbacks;
  c->io.private_data = c;
  c->io.poll_fd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  c->io.poll_events = POLLIN;
  const itimerspec every{{0, 5000000}, {0, 5000000}};
  timerfd_settime(c->io.poll_fd, 0, &every, nullptr);
  int err = snd_pcm_ioplug_create(&c->io, name, stream, mode);
  if (err < 0) {
    close(c->io.poll_fd);
    delete c;
    return err;
  }
  const unsigned access[] = {SND_PCM_ACCESS_RW_INTERLEAVED};
  const unsigned format[] = {SND_PCM_FORMAT_S16_LE};
  if ((err = snd_pcm_ioplug_set_param_list(&c->io, SND_PCM_IOPLUG_HW_ACCESS, 1, access)) < 0 ||
      (err = snd_pcm_ioplug_set_param_list(&c->io, SND_PCM_IOPLUG_HW_FORMAT, 1, format)) < 0 ||
      (err = snd_pcm_ioplug_set_param_minmax(&c->io, SND_PCM_IOPLUG_HW_CHANNELS, 1, 1)) < 0 ||
      (err = snd_pcm_ioplug_set_param_minmax(&c->io, SND_PCM_IOPLUG_HW_RATE, Rate, Rate)) < 0 ||
      (err = snd_pcm_ioplug_set_param_minmax(&c->io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, 256, Rate)) <
          0 ||
      (err = snd_pcm_ioplug_set_param_minmax(&c->io, SND_PCM_IOPLUG_HW_PERIODS, 2, 64)) < 0) {
    snd_pcm_ioplug_delete(&c->io);
    return err;
  }
  *pcmp = c->io.pcm;
  return 0;
}

SND_PCM_PLUGIN_SYMBOL(tessaro_test_card);

}  // extern "C"
