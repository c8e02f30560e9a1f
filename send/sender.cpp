// SPDX-License-Identifier: GPL-3.0-or-later
#include "send/sender.h"

#include <signal.h>

#include <algorithm>
#include <clocale>
#include <cstring>
#include <stdexcept>

#include "core/params.h"
#include "core/threads.h"
#include "send/audio.h"
#include "send/keyedmark.h"

namespace tessaro::send {
namespace {

using Clock = std::chrono::steady_clock;

struct StoppedBeforeKeying {};

// Hamlib's rig_open keeps the pointer setlocale(LC_NUMERIC, nullptr) gives
// it, sets "C", and sets the kept name back; for any other locale (the
// window takes the user's) that name was freed by then. With "C" already
// set, the kept name is the C library's own and never freed. Done here, on
// the starting thread while no sending runs: setlocale is not thread-safe.
void NumbersInCLocale() {
  const char* numbers = std::setlocale(LC_NUMERIC, nullptr);
  if (!numbers || std::strcmp(numbers, "C") != 0) std::setlocale(LC_NUMERIC, "C");
}

}  // namespace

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
    deadline_.reset();
    ptt_.reset();
    result_ = {};
    observerError_.reset();
  }
  if (settings.rig.ptt != PttMethod::None) NumbersInCLocale();
  // The sending threads leave the process's signals to this one (which
  // stops the sending and unkeys), and a rig or sound server that goes away
  // makes a write fail rather than raise SIGPIPE.
  const SignalsBlocked blocked{SIGINT, SIGTERM, SIGHUP, SIGPIPE};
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

void Sender::Send() {
  SendResult result;
  bool wasKeyed = false;
  std::optional<KeyedMark> mark;  // outlives the key: written before, removed after
  try {
    // The sound device first: one that cannot be opened never keys the rig.
    AudioOut audio(settings_.device, settings_.format);
    std::unique_ptr<Rig> rig;
    if (settings_.rig.ptt != PttMethod::None) rig = std::make_unique<Rig>(settings_.rig);
    auto ptt = std::make_shared<PttSwitch>(std::move(rig));
    if (ptt->RigSaysKeyed().value_or(false))
      Notify([](SendObserver& o) {
        o.Warning(
            "the rig was transmitting before we keyed it (left keyed by an earlier send?); it "
            "is unkeyed when this sending ends");
      });

    const auto length =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::duration<double>(
            static_cast<double>(samples_.size()) / settings_.format.rate));
    {
      const std::lock_guard lock(mutex_);
      if (stop_) throw StoppedBeforeKeying{};
      ptt_ = ptt;
    }
    if (settings_.rig.ptt != PttMethod::None) mark.emplace(settings_.rig);
    const KeyGuard key(*ptt);
    wasKeyed = true;
    {
      const std::lock_guard lock(mutex_);
      deadline_ =
          Clock::now() + settings_.pttDelay + length + settings_.pttTail + settings_.watchdogMargin;
      changed_.notify_all();
    }
    Notify([](SendObserver& o) { o.KeyChanged(true); });

    const int rows = static_cast<int>((samples_.size() + samplesPerRow_ - 1) / samplesPerRow_);
    const auto total = static_cast<int64_t>(samples_.size());
    int64_t written = 0;
    auto progress = [&] {
      const int64_t heard = std::clamp<int64_t>(written - audio.Delay(), 0, total);
      const SendProgress p{static_cast<int>(heard / samplesPerRow_), rows,
                           static_cast<double>(total - heard) / settings_.format.rate};
      return Notify([&p](SendObserver& o) { o.Progress(p); });
    };
    bool stopped = !SleepUnlessStopped(settings_.pttDelay) || !progress();
    const double gain = LevelGain(settings_.levelDb);
    std::vector<int16_t> block(audio.PeriodFrames());
    while (!stopped && written < total) {
      const size_t n = std::min<size_t>(block.size(), static_cast<size_t>(total - written));
      ApplyLevel(std::span(samples_).subspan(static_cast<size_t>(written), n), gain, block);
      audio.Write(std::span(block).first(n));
      written += static_cast<int64_t>(n);
      {
        const std::lock_guard lock(mutex_);
        stopped = stop_;
      }
      if (!stopped) stopped = !progress();
    }
    if (stopped) {
      audio.Drop();
      result.ending = SendEnding::Stopped;
    } else {
      audio.Drain();
      SleepUnlessStopped(settings_.pttTail);
    }
  } catch (const StoppedBeforeKeying&) {
    result.ending = SendEnding::Stopped;
  } catch (const std::exception& e) {
    result.ending = SendEnding::Failed;
    result.error = e.what();
  }
  // The key guard has unkeyed by now, whichever way its scope was left.
  std::shared_ptr<PttSwitch> ptt;
  {
    const std::lock_guard lock(mutex_);
    ptt = ptt_;
    if (observerError_) {
      result.ending = SendEnding::Failed;
      result.error = "sending stopped: " + *observerError_;
    } else if (watchdogFired_) {
      result.ending = SendEnding::Failed;
      result.error = "the sound took longer than it lasts plus " +
                     std::to_string(settings_.watchdogMargin.count() / 1000) +
                     " s: the watchdog unkeyed the transmitter";
    }
  }
  if (ptt) result.unkeyFailure = ptt->UnkeyFailure();
  if (result.unkeyFailure && mark) mark->Keep();
  if (wasKeyed) Notify([](SendObserver& o) { o.KeyChanged(false); });
  if (result.unkeyFailure) Notify([&](SendObserver& o) { o.Warning(*result.unkeyFailure); });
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
  lock.unlock();
  const std::optional<std::string> failure = ptt ? ptt->Unkey() : std::nullopt;
  Notify([&](SendObserver& o) {
    o.KeyChanged(false);
    o.Warning(failure ? *failure : "the sound took too long: the watchdog unkeyed the transmitter");
  });
}

}  // namespace tessaro::send
