// SPDX-License-Identifier: GPL-3.0-or-later
#include "send/sender.h"

#include <signal.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "core/params.h"
#include "core/threads.h"
#include "send/audio.h"
#include "send/keyedmark.h"

namespace tessaro::send {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

struct StoppedBeforeKeying {};

// How often a keyed rig is asked whether it still transmits: a lost link
// is told at once, not when the sound ends.
constexpr milliseconds LinkCheckEvery{250};
constexpr milliseconds Tick{20};

// Hamlib's rig_open keeps the pointer setlocale(LC_NUMERIC, nullptr) gives
// it, sets "C", and sets the kept name back; for any other locale (the
// window takes the user's) that name was freed by then. With "C" already
// set, the kept name is the C library's own and never freed. Done here, on
// the starting thread while no sending runs: setlocale is not thread-safe.
void NumbersInCLocale() {
  const char* numbers = std::setlocale(LC_NUMERIC, nullptr);
  if (!numbers || std::strcmp(numbers, "C") != 0) std::setlocale(LC_NUMERIC, "C");
}

std::string Ms(Clock::duration d) {
  return std::to_string(std::chrono::duration_cast<milliseconds>(d).count()) + " ms";
}

}  // namespace

std::optional<std::string> GapsText(const SendResult& result) {
  if (result.gaps == 0) return std::nullopt;
  return std::to_string(result.gaps) + (result.gaps == 1 ? " gap, " : " gaps, ") +
         std::to_string(static_cast<long>(std::lround(result.gapSeconds * 1000))) +
         " ms: the picture has dark lines";
}

// The sound device, played on a thread of its own that only this record
// links to the sending: a device that hangs in ALSA keeps its thread, not
// the sending, which ends (unkeyed) without it.
struct Sender::Player {
  std::vector<int16_t> samples;  // at the operator's level
  std::string device;
  SoundFormat format;

  std::mutex m;  // guards what follows
  std::condition_variable cv;
  bool opened = false;
  bool go = false;
  bool stop = false;
  bool played = false;  // every sample heard
  bool ended = false;
  std::optional<std::string> error;
  milliseconds buffer{0};
  int64_t taken = 0;
  int64_t queued = 0;
  Clock::time_point lastMove;  // the device last took or played samples
  Underruns gaps;

  static void Play(const std::shared_ptr<Player>& p) {
    try {
      AudioOut audio(p->device, p->format);
      {
        std::unique_lock lock(p->m);
        p->opened = true;
        p->buffer = audio.BufferTime();
        p->cv.notify_all();
        p->cv.wait(lock, [&] { return p->go || p->stop; });
        if (p->stop) {
          p->ended = true;
          p->cv.notify_all();
          return;
        }
      }
      const auto total = static_cast<int64_t>(p->samples.size());
      int64_t taken = 0;
      int64_t last = -1;
      bool stopped = false;
      bool played = false;
      while (!stopped) {
        if (taken < total) {
          taken += static_cast<int64_t>(
              audio.Write(std::span(p->samples).subspan(static_cast<size_t>(taken)), Tick));
          if (taken == total) audio.Start();
        }
        const int64_t queued = audio.Queued();
        std::unique_lock lock(p->m);
        if (taken != p->taken || queued != last) p->lastMove = Clock::now();
        p->taken = taken;
        p->queued = last = queued;
        p->gaps = audio.Gaps();
        stopped = p->stop;
        if (taken == total && queued == 0) {
          p->played = played = true;
          break;
        }
        if (taken == total) p->cv.wait_for(lock, milliseconds(10), [&] { return p->stop; });
      }
      // The sound's end, out of what the device keeps back.
      while (played && !stopped && !audio.PushOut(Tick)) {
        const std::lock_guard lock(p->m);
        stopped = p->stop;
      }
      audio.Drop();
    } catch (const std::exception& e) {
      const std::lock_guard lock(p->m);
      p->error = e.what();
    }
    const std::lock_guard lock(p->m);
    p->ended = true;
    p->cv.notify_all();
  }

  void Stop() {
    const std::lock_guard lock(m);
    stop = true;
    cv.notify_all();
  }
};

Sender::~Sender() {
  Stop();
  Join();
}

void Sender::Start(std::span<const int16_t> samples, int samplesPerRow,
                   const SendSettings& settings, SendObserver* observer) {
  if (Running()) throw std::logic_error("a sound is being sent already");
  if (samples.empty()) throw std::invalid_argument("there is no sound to send");
  if (samplesPerRow < 1) throw std::invalid_argument("a row needs at least one sample");
  // One channel: the rows count samples and the device's delay frames.
  if (settings.format.rate < 1 || settings.format.channels != 1)
    throw std::invalid_argument("only a mono sound can be sent");
  if (settings.levelDb < MinLevelDb || settings.levelDb > MaxLevelDb)
    throw std::invalid_argument("the level must lie in " + std::to_string(MinLevelDb) + ".." +
                                std::to_string(MaxLevelDb) + " dB");
  if (settings.pttDelay.count() < 0 || settings.pttDelay.count() > MaxPttDelayMs ||
      settings.pttTail.count() < 0 || settings.pttTail.count() > MaxPttDelayMs)
    throw std::invalid_argument("the PTT delay and tail must lie in 0.." +
                                std::to_string(MaxPttDelayMs) + " ms");
  Join();
  samples_.assign(samples.begin(), samples.end());
  samplesPerRow_ = samplesPerRow;
  settings_ = settings;
  observer_ = observer;
  {
    const std::lock_guard lock(mutex_);
    stop_ = false;
    ended_ = false;
    watchdogFired_ = false;
    watchdogUnkey_.reset();
    deadline_.reset();
    ptt_.reset();
    player_.reset();
    result_ = {};
    observerError_.reset();
  }
  if (NeedsRig(settings.rig)) NumbersInCLocale();
  // The sending threads leave the process's signals to this one (which
  // stops the sending and unkeys before it ends or stops), and a rig or
  // sound server that goes away makes a write fail rather than raise
  // SIGPIPE.
  const SignalsBlocked blocked{SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,
                               SIGTSTP, SIGTTIN, SIGTTOU, SIGPIPE};
  sending_ = std::thread(&Sender::Send, this);
  watchdog_ = std::thread(&Sender::Watch, this);
}

void Sender::Stop() {
  const std::lock_guard lock(mutex_);
  stop_ = true;
  changed_.notify_all();
}

bool Sender::Running() {
  const std::lock_guard lock(mutex_);
  return !ended_;
}

SendResult Sender::Wait() {
  Join();
  const std::lock_guard lock(mutex_);
  return result_;
}

bool Sender::WaitFor(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return ended_; });
}

void Sender::Join() {
  if (sending_.joinable()) sending_.join();
  if (watchdog_.joinable()) watchdog_.join();
}

template <typename F>
bool Sender::Notify(F&& call) {
  if (!observer_) return true;
  const std::lock_guard lock(notify_);
  try {
    call(*observer_);
    return true;
  } catch (const std::exception& e) {
    const std::lock_guard state(mutex_);
    if (!observerError_) observerError_ = e.what();
  } catch (...) {
    const std::lock_guard state(mutex_);
    if (!observerError_) observerError_ = "unknown exception";
  }
  const std::lock_guard state(mutex_);
  stop_ = true;
  return false;
}

bool Sender::SleepUnlessStopped(std::chrono::milliseconds time) {
  std::unique_lock lock(mutex_);
  return !changed_.wait_for(lock, time, [&] { return stop_; });
}

// Keyed: plays the sound and watches the device and the rig until the sound
// is heard, a stop, or a failure (thrown).
void Sender::Supervise(Player& player, PttSwitch& ptt, const std::string& device,
                       SendResult& result) {
  if (!SleepUnlessStopped(settings_.pttDelay)) {
    result.ending = SendEnding::Stopped;
    return;
  }
  const auto total = static_cast<int64_t>(samples_.size());
  const int rows = static_cast<int>((total + samplesPerRow_ - 1) / samplesPerRow_);
  const auto length =
      std::chrono::duration<double>(static_cast<double>(total) / settings_.format.rate);
  // Keyed and the delay waited: told so before the first sample goes out
  // (a report made once the player runs may find some of it played).
  const SendProgress keyed{0, rows, length.count()};
  if (!Notify([&keyed](SendObserver& o) { o.Progress(keyed); })) {
    result.ending = SendEnding::Stopped;
    return;
  }
  {
    const std::lock_guard lock(player.m);
    player.go = true;
    player.lastMove = Clock::now();
    player.cv.notify_all();
  }
  const auto started = Clock::now();
  auto nextCheck = started + LinkCheckEvery;
  const bool rigCanTell = settings_.rig.ptt != PttMethod::None;
  auto lastTick = started;
  auto resumed = started;  // this process last ran again after a pause
  for (;;) {
    int64_t taken = 0, queued = 0;
    bool played = false;
    Clock::time_point lastMove;
    milliseconds buffer{0};
    {
      const std::lock_guard lock(player.m);
      if (player.error) throw AudioError(*player.error);
      taken = player.taken;
      queued = player.queued;
      played = player.played;
      lastMove = player.lastMove;
      buffer = player.buffer;
      result.gaps = player.gaps.count;
      result.gapSeconds = player.gaps.seconds;
    }
    const auto now = Clock::now();
    // A process that was stopped (or starved of the processor) did not
    // write: that is no fault of the device.
    if (now - lastTick > 10 * Tick) resumed = now;
    lastTick = now;
    const auto since = std::max(lastMove, resumed);
    if (!played && now - since > buffer + StallMargin)
      throw AudioError("the sound device '" + device + "' took no samples for " + Ms(now - since) +
                       ": it has stopped playing");
    // A device cannot play faster than its rate: one that says it played
    // everything early (a pipe, a file) has the rest in a buffer we cannot
    // see, and the transmitter stays keyed until then.
    const auto gaps = std::chrono::duration<double>(result.gapSeconds);
    const auto due = started + std::chrono::duration_cast<Clock::duration>(length + gaps);
    const auto byClock = static_cast<int64_t>(
        std::max(0.0, (std::chrono::duration<double>(now - started) - gaps).count()) *
        static_cast<double>(settings_.format.rate));
    const int64_t heard =
        played && now >= due
            ? total
            : std::min(played ? total : std::clamp<int64_t>(taken - queued, 0, total), byClock);
    const SendProgress p{static_cast<int>(heard / samplesPerRow_), rows,
                         static_cast<double>(total - heard) / settings_.format.rate};
    if (!Notify([&p](SendObserver& o) { o.Progress(p); })) {
      result.ending = SendEnding::Stopped;
      return;
    }
    if (played && now >= due) break;
    if (rigCanTell && now >= nextCheck) {
      try {
        if (ptt.RigSaysKeyed() == false)
          throw RigError("the rig stopped transmitting (unkeyed by another program?)");
      } catch (const RigError& e) {
        Notify([&](SendObserver& o) {
          o.Warning(std::string(e.what()) + ": THE TRANSMITTER MAY STILL BE KEYED");
        });
        throw;
      }
      nextCheck = Clock::now() + LinkCheckEvery;
    }
    if (!SleepUnlessStopped(played ? std::min<milliseconds>(
                                         Tick, std::chrono::duration_cast<milliseconds>(due - now) +
                                                   milliseconds(1))
                                   : Tick)) {
      result.ending = SendEnding::Stopped;
      return;
    }
  }
  if (!SleepUnlessStopped(settings_.pttTail)) result.ending = SendEnding::Stopped;
}

void Sender::Send() {
  SendResult result;
  bool wasKeyed = false;
  std::optional<KeyedMark> mark;  // outlives the key: written before, removed after
  auto player = std::make_shared<Player>();
  player->device = settings_.device;
  player->format = settings_.format;
  player->samples.resize(samples_.size());
  ApplyLevel(samples_, LevelGain(settings_.levelDb), player->samples);
  // Never joined: a device that hangs in ALSA keeps its thread, not us.
  std::thread(&Player::Play, player).detach();
  {
    const std::lock_guard lock(mutex_);
    player_ = player;
  }
  std::shared_ptr<PttSwitch> ptt;
  try {
    // The sound device first: one that cannot be opened never keys the rig.
    for (;;) {
      {
        const std::lock_guard lock(player->m);
        if (player->error) throw AudioError(*player->error);
        if (player->opened) break;
      }
      if (!SleepUnlessStopped(Tick)) throw StoppedBeforeKeying{};
    }
    std::unique_ptr<Rig> rig;
    // Opening the rig sets its frequency and mode (and reads them back).
    if (NeedsRig(settings_.rig)) rig = std::make_unique<Rig>(settings_.rig);
    if (settings_.rig.ptt == PttMethod::None) rig.reset();  // set up; VOX keys
    ptt = std::make_shared<PttSwitch>(std::move(rig));
    // Another program's transmission is not ours to cut.
    if ((settings_.rig.ptt == PttMethod::Cat || settings_.rig.ptt == PttMethod::Data) &&
        ptt->RigSaysKeyed().value_or(false))
      throw RigError(
          "the rig is transmitting already (keyed by another program, or left keyed): not "
          "keying it. Unkey it first (rigctl -m " +
          std::to_string(settings_.rig.model) +
          (settings_.rig.port.empty() ? "" : " -r " + settings_.rig.port) + " T 0)");

    const auto length = std::chrono::duration_cast<milliseconds>(std::chrono::duration<double>(
        static_cast<double>(samples_.size()) / settings_.format.rate));
    {
      const std::lock_guard lock(mutex_);
      if (stop_) throw StoppedBeforeKeying{};
      ptt_ = ptt;
    }
    if (settings_.rig.ptt != PttMethod::None) {
      mark.emplace(settings_.rig);
      if (mark->Failure())
        Notify([&](SendObserver& o) {
          o.Warning(*mark->Failure() +
                    ": if this sending is killed while keyed, nobody will be told");
        });
    }
    const KeyGuard key(*ptt);
    wasKeyed = true;
    const auto keyed = Clock::now();
    {
      const std::lock_guard lock(mutex_);
      deadline_ =
          keyed + settings_.pttDelay + length + settings_.pttTail + settings_.watchdogMargin;
      changed_.notify_all();
    }
    Notify([](SendObserver& o) { o.KeyChanged(true); });
    struct SilenceFirst {  // the sound stops before the key comes off
      Player& p;
      ~SilenceFirst() { p.Stop(); }
    } silence{*player};
    Supervise(*player, *ptt, settings_.device, result);
  } catch (const StoppedBeforeKeying&) {
    result.ending = SendEnding::Stopped;
  } catch (const RigError& e) {
    result.ending = SendEnding::Failed;
    result.error = e.what();
    result.trace = e.trace();
  } catch (const std::exception& e) {
    result.ending = SendEnding::Failed;
    result.error = e.what();
  }
  player->Stop();
  {
    // A device that hangs is left behind after a short wait.
    std::unique_lock lock(player->m);
    player->cv.wait_for(lock, milliseconds(250), [&] { return player->ended; });
  }
  // The key guard has unkeyed (or tried to) by now, whichever way its scope
  // was left.
  {
    std::unique_lock lock(mutex_);
    // What the watchdog did, once it has done it.
    changed_.wait(lock, [&] { return !watchdogFired_ || watchdogUnkey_.has_value(); });
    if (observerError_) {
      result.ending = SendEnding::Failed;
      result.error = "sending stopped: " + *observerError_;
    } else if (watchdogFired_) {
      result.ending = SendEnding::Failed;
      result.error =
          "the sound took longer than it lasts plus " +
          std::to_string(settings_.watchdogMargin.count() / 1000) + " s" +
          (watchdogUnkey_ == PttSwitch::Unkeyed::Now ? ": the watchdog unkeyed the transmitter"
                                                     : ": the watchdog stopped it");
    }
  }
  if (ptt) result.unkeyFailure = ptt->UnkeyFailure();
  if (result.unkeyFailure && mark) mark->Keep();
  if (wasKeyed && !result.unkeyFailure) Notify([](SendObserver& o) { o.KeyChanged(false); });
  Notify([&](SendObserver& o) { o.Finished(result); });
  const std::lock_guard lock(mutex_);
  result_ = result;
  ended_ = true;
  changed_.notify_all();
}

void Sender::Watch() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return ended_ || deadline_.has_value(); });
  if (ended_) return;
  const auto deadline = *deadline_;
  if (changed_.wait_until(lock, deadline, [&] { return ended_; })) return;
  watchdogFired_ = true;
  stop_ = true;
  changed_.notify_all();
  const std::shared_ptr<PttSwitch> ptt = ptt_;
  const std::shared_ptr<Player> player = player_;
  lock.unlock();
  if (player) player->Stop();
  const PttSwitch::Unkeyed unkeyed = ptt ? ptt->Unkey() : PttSwitch::Unkeyed::Already;
  lock.lock();
  watchdogUnkey_ = unkeyed;
  changed_.notify_all();
  lock.unlock();
  if (unkeyed == PttSwitch::Unkeyed::Already) return;
  Notify([&](SendObserver& o) {
    if (unkeyed == PttSwitch::Unkeyed::Now) {
      o.KeyChanged(false);
      o.Warning("the sound took too long: the watchdog unkeyed the transmitter");
    } else {
      o.Warning(ptt->UnkeyFailure().value_or("THE TRANSMITTER MAY STILL BE KEYED"));
    }
  });
}

}  // namespace tessaro::send
