// SPDX-License-Identifier: GPL-3.0-or-later
// Sending a sound: the sound device opened, the transmitter keyed, a short
// wait for it to come up, the samples played at the operator's level, a
// short tail, the transmitter unkeyed. It runs on a thread of its own, with
// a watchdog beside it that unkeys whatever the playing thread is doing.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "core/format.h"
#include "send/level.h"
#include "send/rig.h"

namespace tessaro::send {

inline constexpr int DefaultPttDelayMs = 100;
inline constexpr int MaxPttDelayMs = 2000;
inline constexpr int DefaultPttTailMs = 50;

struct SendSettings {
  SoundFormat format = ClassicPreset.Format;  // of the samples
  std::string device = "default";             // ALSA's name
  int levelDb = DefaultLevelDb;               // MinLevelDb..MaxLevelDb
  RigSettings rig;
  std::chrono::milliseconds pttDelay{DefaultPttDelayMs};  // keyed, before the first sample
  std::chrono::milliseconds pttTail{DefaultPttTailMs};    // after the last, still keyed
  // The watchdog unkeys this long after the sound should have ended.
  std::chrono::milliseconds watchdogMargin{5000};
};

struct SendProgress {
  // Rows heard whole, and the sound's time left at its nominal rate, as the
  // device tells and never ahead of the clock since the first sample went
  // out: a device that takes the sound at once (a file) is keyed for as
  // long as any other.
  int rowsSent = 0;
  int rows = 0;
  double secondsLeft = 0;
};

enum class SendEnding { Finished, Stopped, Failed };

struct SendResult {
  SendEnding ending = SendEnding::Finished;
  std::string error;                        // Failed: why, in a sentence
  std::optional<std::string> unkeyFailure;  // the transmitter may still be keyed
  std::string trace;                        // Hamlib's own account of a rig's failure
  int gaps = 0;                             // the sound device ran dry mid-sound
  double gapSeconds = 0;
};

// "2 gaps, 110 ms: the picture has dark lines", nothing without gaps.
std::optional<std::string> GapsText(const SendResult& result);

// A sound device taking no samples for this long past its buffer has
// stopped (a frozen sound server): the sending ends, unkeyed.
inline constexpr std::chrono::milliseconds StallMargin{400};

// Told what the sending does. Calls come from the sending thread, and from
// the watchdog's, one at a time. Warning() says at once what cannot wait
// for the end (the rig is lost: the transmitter may still be keyed). An exception thrown from one
// stops the sending (unkeyed) and becomes its error.
class SendObserver {
 public:
  virtual ~SendObserver() = default;
  virtual void Progress(const SendProgress& /*progress*/) {}
  virtual void KeyChanged(bool /*keyed*/) {}  // on the air, or off again
  virtual void Warning(const std::string& /*message*/) {}
  virtual void Finished(const SendResult& /*result*/) {}  // the last call of a sending
};

class Sender {
 public:
  Sender() = default;
  ~Sender();  // stops a sending and waits for it to end, unkeyed
  Sender(const Sender&) = delete;
  Sender& operator=(const Sender&) = delete;

  // Copies the samples and starts sending them; returns at once. Throws
  // std::invalid_argument for settings out of range or an empty sound, and
  // std::logic_error while a sending runs. samplesPerRow counts the rows.
  void Start(std::span<const int16_t> samples, int samplesPerRow, const SendSettings& settings,
             SendObserver* observer);
  // Returns at once; the sending ends unkeyed soon after, whatever the
  // sound device does (one that hangs is left to its own thread).
  void Stop();
  bool Running();
  // The result of the last sending, once it has ended.
  SendResult Wait();
  bool WaitFor(std::chrono::milliseconds timeout);  // true once ended

 private:
  struct Player;
  void Send();
  void Supervise(Player& player, PttSwitch& ptt, const std::string& device, SendResult& result);
  void Watch();
  void Join();
  // Runs an observer call; false (and the error kept) when it threw.
  template <typename F>
  bool Notify(F&& call);
  bool SleepUnlessStopped(std::chrono::milliseconds time);

  std::vector<int16_t> samples_;
  int samplesPerRow_ = 1;
  SendSettings settings_;
  SendObserver* observer_ = nullptr;

  std::mutex mutex_;  // guards what follows
  std::condition_variable changed_;
  bool stop_ = false;
  bool ended_ = true;
  bool watchdogFired_ = false;
  std::optional<PttSwitch::Unkeyed> watchdogUnkey_;
  std::optional<std::chrono::steady_clock::time_point> deadline_;
  std::shared_ptr<PttSwitch> ptt_;
  std::shared_ptr<Player> player_;
  SendResult result_;
  std::optional<std::string> observerError_;

  std::mutex notify_;  // one observer call at a time
  std::thread sending_;
  std::thread watchdog_;
};

}  // namespace tessaro::send
