// SPDX-License-Identifier: GPL-3.0-or-later
// Push-to-talk through Hamlib: the rig's own CAT command, RTS or DTR on a
// serial line, or none at all when the transmitter keys itself by VOX.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tessaro::send {

// A rig that cannot be opened or did not take a command; what() gives
// Hamlib's reason (rigerror).
class RigError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class PttMethod { None, Cat, Rts, Dtr };

// "none", "cat", "rts", "dtr".
std::string_view PttName(PttMethod method);
std::optional<PttMethod> ParsePtt(std::string_view name);

inline constexpr int DummyRigModel = 1;      // Hamlib's dummy: no CAT, a serial line only
inline constexpr int NetworkRigModel = 2;    // rigctld at host:port
inline constexpr int MaxRigModel = 1000000;  // Hamlib's numbers stay far below

struct RigSettings {
  PttMethod ptt = PttMethod::None;
  int model = DummyRigModel;  // Hamlib's rig model number, as `rigctl -l` lists them
  std::string port;           // a serial device, or host:port for model 2; empty: Hamlib's
};

// A rig as Hamlib keys it, opened in the rig module: only a sending maps
// Hamlib.
class RigLink {
 public:
  virtual ~RigLink() = default;
  virtual void SetPtt(bool on) = 0;  // throws RigError
  virtual std::optional<bool> Ptt() = 0;
};

// One rig opened through Hamlib. Not thread-safe: PttSwitch serialises.
class Rig {
 public:
  // Throws RigError "cannot open rig model N (PORT): reason", or the
  // reason the rig module cannot be loaded.
  explicit Rig(const RigSettings& settings);
  ~Rig();
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  void SetPtt(bool on);  // throws RigError
  // The rig's own word on whether it transmits; nothing where it cannot
  // tell (a serial line reads back only what we set).
  std::optional<bool> Ptt();

 private:
  std::unique_ptr<RigLink> link_;
  RigSettings settings_;
};

// The transmitter's key, shared by the sending thread and its watchdog.
// Without a rig (VOX) keying only records the state.
class PttSwitch {
 public:
  explicit PttSwitch(std::unique_ptr<Rig> rig) : rig_(std::move(rig)) {}

  void Key();  // throws RigError; not keyed then
  // Unkeys when keyed, trying three times. Never throws: a failure is kept
  // and returned, "THE TRANSMITTER MAY STILL BE KEYED: ...".
  std::optional<std::string> Unkey();
  std::optional<std::string> UnkeyFailure();  // the last failed Unkey's message
  bool Keyed();
  std::optional<bool> RigSaysKeyed();

 private:
  std::mutex mutex_;
  std::unique_ptr<Rig> rig_;
  bool keyed_ = false;
  std::optional<std::string> failure_;
};

// Keys for its lifetime: every return, exception and early exit unkeys.
class KeyGuard {
 public:
  explicit KeyGuard(PttSwitch& ptt) : ptt_(ptt) { ptt_.Key(); }
  ~KeyGuard() { ptt_.Unkey(); }
  KeyGuard(const KeyGuard&) = delete;
  KeyGuard& operator=(const KeyGuard&) = delete;

 private:
  PttSwitch& ptt_;
};

}  // namespace tessaro::send
