// SPDX-License-Identifier: GPL-3.0-or-later
// Push-to-talk through Hamlib: the rig's own CAT command, RTS or DTR on a
// serial line, or none at all when the transmitter keys itself by VOX.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessaro::send {

// A rig that cannot be opened or did not take a command; what() gives the
// cause in one line, trace() Hamlib's own account of it for a closer look.
class RigError : public std::runtime_error {
 public:
  explicit RigError(const std::string& what, std::string trace = {})
      : std::runtime_error(what), trace_(std::move(trace)) {}
  const std::string& trace() const { return trace_; }

 private:
  std::string trace_;
};

// Cat keys the rig by its CAT command, Data by the same command for its
// rear (DATA) input, which many rigs need to take the sound from there;
// Cm108 by the GPIO of a USB sound interface (a hidraw device).
enum class PttMethod { None, Cat, Data, Rts, Dtr, Cm108 };

// "none", "cat", "data", "rts", "dtr", "cm108".
std::string_view PttName(PttMethod method);
std::optional<PttMethod> ParsePtt(std::string_view name);

inline constexpr int DummyRigModel = 1;      // Hamlib's test rig: no CAT, a serial line only
inline constexpr int NetworkRigModel = 2;    // rigctld at host:port
inline constexpr int MaxRigModel = 1000000;  // Hamlib's numbers stay far below

inline constexpr int MaxSerialSpeed = 4000000;
inline constexpr int64_t MaxFrequencyHz = 300'000'000'000;  // 300 GHz
// Hamlib's names of the modes a picture can be sent in, as --mode takes them.
inline constexpr std::string_view RigModes[] = {"USB", "LSB",   "PKTUSB", "PKTLSB", "AM",
                                                "FM",  "PKTFM", "DSB",    "CW",     "RTTY"};

struct RigSettings {
  PttMethod ptt = PttMethod::None;
  int model = DummyRigModel;  // Hamlib's rig model number, as `rigctl -l` lists them
  std::string port;           // a serial device, or host:port for model 2; empty: Hamlib's
  std::string pttPort;        // CM108: its hidraw device; empty: Hamlib's (/dev/hidraw0)
  int serialSpeed = 0;        // baud (rigctl -s); 0: the model's own
  // Hamlib's configuration tokens and their values (rigctl -C), set in order.
  std::vector<std::pair<std::string, std::string>> conf;
  // Set through CAT before keying and read back: the transmitter is never
  // keyed on a frequency or in a mode other than the one asked for.
  std::optional<int64_t> frequencyHz;
  std::optional<std::string> mode;  // one of RigModes
};

// Whether the sending needs a rig opened: to key it or to set it up.
inline bool NeedsRig(const RigSettings& s) {
  return s.ptt != PttMethod::None || s.frequencyHz || s.mode;
}

// "14230000", "14.230M", "14.23 MHz", "14230k", "7074 kHz" in hertz;
// nothing for anything else or outside 1 Hz..MaxFrequencyHz.
std::optional<int64_t> ParseFrequency(std::string_view text);
// "14.230000 MHz", "475.500 kHz": a frequency as an operator reads it.
// Inline: the rig module uses it too, and a module sees no program symbols.
inline std::string FrequencyText(int64_t hz) {
  char text[64];
  if (hz >= 1'000'000)
    std::snprintf(text, sizeof text, "%.6f MHz", static_cast<double>(hz) / 1e6);
  else if (hz >= 1000)
    std::snprintf(text, sizeof text, "%.3f kHz", static_cast<double>(hz) / 1e3);
  else
    std::snprintf(text, sizeof text, "%lld Hz", static_cast<long long>(hz));
  return text;
}
// "TOKEN=VALUE[,TOKEN=VALUE...]" as rigctl -C takes it; throws
// std::invalid_argument naming the part that is not TOKEN=VALUE.
std::vector<std::pair<std::string, std::string>> ParseConf(std::string_view text);

// Model 1 with RTS or DTR: no rig to talk to, only a serial line that the
// interface keys on; we set the line ourselves.
inline bool KeysSerialLine(const RigSettings& s) {
  return (s.ptt == PttMethod::Rts || s.ptt == PttMethod::Dtr) && s.model == DummyRigModel;
}

// A way to key the transmitter: a rig as Hamlib keys it (opened in the rig
// module: only a sending maps Hamlib), or a serial line.
class RigLink {
 public:
  virtual ~RigLink() = default;
  virtual void SetPtt(bool on) = 0;  // throws RigError
  // Whether it transmits, read back: nothing where the link cannot tell;
  // throws RigError when the link is lost.
  virtual std::optional<bool> Ptt() = 0;
};

// One rig opened through Hamlib, or a serial line. Not thread-safe:
// PttSwitch serialises.
class Rig {
 public:
  // Throws RigError "cannot open rig model N (PORT): reason", "cannot open
  // the serial port ...", or the reason the rig module cannot be loaded.
  // Refuses model 1 with CAT: Hamlib's test rig keys nothing.
  explicit Rig(const RigSettings& settings);
  ~Rig();
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  void SetPtt(bool on);  // throws RigError
  // Whether it transmits, read back where the link can tell; throws
  // RigError when the link is lost.
  std::optional<bool> Ptt() { return link_->Ptt(); }

 private:
  std::unique_ptr<RigLink> link_;
  RigSettings settings_;
};

// The transmitter's key, shared by the sending thread and its watchdog.
// Without a rig (VOX) keying only records the state.
class PttSwitch {
 public:
  explicit PttSwitch(std::unique_ptr<Rig> rig) : rig_(std::move(rig)) {}

  enum class Unkeyed { Already, Now, Failed };

  void Key();  // throws RigError; not keyed then
  // Unkeys when keyed (or when an unkey failed before), trying three
  // times. Never throws: a failure is kept, and the key stays "may be
  // keyed" until an unkey succeeds.
  Unkeyed Unkey();
  // "THE TRANSMITTER MAY STILL BE KEYED: ..." while the last unkey failed.
  std::optional<std::string> UnkeyFailure();
  bool Keyed();  // keyed, or perhaps still keyed after a failed unkey
  // The rig's word on whether it transmits; throws RigError when the link
  // is lost.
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
