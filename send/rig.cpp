// SPDX-License-Identifier: GPL-3.0-or-later
#include "send/rig.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

#include "send/modules.h"

namespace tessaro::send {

// None leaves the switch, so a value outside the cases also reads "none".
std::string_view PttName(PttMethod method) {
  switch (method) {
    case PttMethod::Cat:
      return "cat";
    case PttMethod::Data:
      return "data";
    case PttMethod::Cm108:
      return "cm108";
    case PttMethod::Rts:
      return "rts";
    case PttMethod::Dtr:
      return "dtr";
    case PttMethod::None:
      break;
  }
  return "none";
}

std::optional<PttMethod> ParsePtt(std::string_view name) {
  for (PttMethod m : {PttMethod::None, PttMethod::Cat, PttMethod::Data, PttMethod::Rts,
                      PttMethod::Dtr, PttMethod::Cm108})
    if (PttName(m) == name) return m;
  return std::nullopt;
}

std::optional<int64_t> ParseFrequency(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  long double scale = 1;
  auto unit = [&](std::string_view suffix, long double factor) {
    // A suffix counts only with something before it, so "MHz" alone is not a unit with an empty
    // number.
    if (text.size() > suffix.size() && text.substr(text.size() - suffix.size()) == suffix) {
      text.remove_suffix(suffix.size());
      scale = factor;
      return true;
    }
    return false;
  };
  // Longer suffixes come first and || stops at the first match, so "7074kHz" loses "kHz", not
  // "Hz"; without a unit the scale stays 1.
  unit("GHz", 1e9L) || unit("MHz", 1e6L) || unit("kHz", 1e3L) || unit("Hz", 1) || unit("G", 1e9L) ||
      unit("M", 1e6L) || unit("k", 1e3L) || unit("K", 1e3L);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (text.empty() || text.size() > 20) return std::nullopt;
  long double whole = 0, fraction = 0, place = 1;
  bool point = false, digits = false;
  for (const char c : text) {
    // A second point, a sign, a comma or a space inside the number ends the parse with nothing.
    if (c == '.' && !point) {
      point = true;
    } else if (c >= '0' && c <= '9') {
      digits = true;
      if (point)
        fraction += (c - '0') * (place /= 10);
      else
        whole = whole * 10 + (c - '0');
    } else {
      return std::nullopt;
    }
  }
  if (!digits) return std::nullopt;
  // For example "7074 kHz": whole 7074, scale 1e3, giving 7074000 Hz.
  const long double hz = (whole + fraction) * scale;
  // Whole hertz only: "14.2300005M" is no frequency a rig is set to.
  if (hz < 1 || hz > MaxFrequencyHz || hz != static_cast<long double>(std::llround(hz)))
    return std::nullopt;
  return std::llround(hz);
}

std::vector<std::pair<std::string, std::string>> ParseConf(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> conf;
  while (!text.empty()) {
    // Split at every comma with no quoting; only the first '=' splits, so a value may hold '=' or
    // be empty.
    const size_t comma = text.find(',');
    const std::string_view part = text.substr(0, comma);
    const size_t eq = part.find('=');
    if (eq == std::string_view::npos || eq == 0)
      throw std::invalid_argument("'" + std::string(part) + "' is not TOKEN=VALUE");
    conf.emplace_back(std::string(part.substr(0, eq)), std::string(part.substr(eq + 1)));
    // A trailing comma leaves nothing and ends the loop; an empty part before a comma, as in
    // ",a=1", has no '=' and throws.
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return conf;
}

namespace {

// RTS or DTR set here (as ham programs do): Hamlib's test rig ignores a
// PTT port that is also its rig port, so nothing would be keyed at all.
class SerialLine : public RigLink {
 public:
  // bit_ is the one modem line this link drives: RTS for Rts, DTR for any other method.
  SerialLine(const std::string& port, PttMethod ptt)
      : bit_(ptt == PttMethod::Rts ? TIOCM_RTS : TIOCM_DTR),
        what_(std::string(ptt == PttMethod::Rts ? "RTS" : "DTR") + " line of '" + port + "'") {
    if (port.empty())
      throw RigError("keying by " + std::string(ptt == PttMethod::Rts ? "RTS" : "DTR") +
                     " needs the serial port (the rig port)");
    // O_NOCTTY keeps the port from becoming the controlling terminal; O_NONBLOCK keeps open from
    // waiting for the carrier.
    fd_ = open(port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) throw RigError("cannot open the serial port '" + port + "': " + Errno());
    if (!isatty(fd_)) {
      close(fd_);
      throw RigError("cannot key by the " + what_ + ": it is not a serial port");
    }
    // Opening a port raises RTS and DTR: the transmitter must not key yet.
    if (ioctl(fd_, TIOCMBIC, &bit_) != 0) {
      const std::string reason = Errno();
      close(fd_);
      throw RigError("cannot set the " + what_ + ": " + reason);
    }
  }
  ~SerialLine() override {
    // The line drops before the port closes; errors are not checked.
    ioctl(fd_, TIOCMBIC, &bit_);
    close(fd_);
  }
  SerialLine(const SerialLine&) = delete;
  SerialLine& operator=(const SerialLine&) = delete;

  void SetPtt(bool on) override {
    if (ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bit_) != 0)
      throw RigError("cannot set the " + what_ + ": " + Errno());
    // The line is read back, so a driver that takes the ioctl but does not move the line is
    // reported as a failure.
    const std::optional<bool> now = Ptt();
    if (now != on) throw RigError("the " + what_ + " did not follow");
  }

  std::optional<bool> Ptt() override {
    int lines = 0;
    if (ioctl(fd_, TIOCMGET, &lines) != 0) throw RigError("lost the " + what_ + ": " + Errno());
    return (lines & bit_) != 0;
  }

 private:
  static std::string Errno() { return std::strerror(errno); }

  int fd_ = -1;
  int bit_;
  std::string what_;
};

std::unique_ptr<RigLink> OpenLink(const RigSettings& settings) {
  // In order: model 1 with a frequency or mode is refused, with RTS or DTR it gets a SerialLine,
  // with CAT or Data it is refused; the rest goes to the rig module.
  if (settings.model == DummyRigModel && (settings.frequencyHz || settings.mode))
    throw RigError(
        "model 1 is a test rig: it sets no frequency or mode. Choose the rig's own model "
        "(rigctl -l lists them) or 2 for rigctld");
  if (KeysSerialLine(settings)) return std::make_unique<SerialLine>(settings.port, settings.ptt);
  if ((settings.ptt == PttMethod::Cat || settings.ptt == PttMethod::Data) &&
      settings.model == DummyRigModel)
    throw RigError(
        "model 1 is a test rig: nothing is keyed. Choose the rig's own model (rigctl -l lists "
        "them), 2 for rigctld, or PTT none for VOX");
  return ModuleCall<RigError>(RigModule, &SendModuleCalls::openRig)(settings);
}

}  // namespace

Rig::Rig(const RigSettings& settings) : link_(OpenLink(settings)), settings_(settings) {}

Rig::~Rig() = default;

void Rig::SetPtt(bool on) {
  link_->SetPtt(on);
}

void PttSwitch::Key() {
  // The mutex is held across the rig call, so the watchdog's Unkey cannot slip between the key and
  // keyed_ being set.
  const std::lock_guard lock(mutex_);
  if (keyed_) return;
  if (rig_) {
    try {
      rig_->SetPtt(true);
    } catch (...) {
      // The rig may have taken the command and lost only its answer.
      try {
        rig_->SetPtt(false);
      } catch (const RigError&) {
      }
      throw;
    }
  }
  keyed_ = true;
}

PttSwitch::Unkeyed PttSwitch::Unkey() {
  const std::lock_guard lock(mutex_);
  if (!keyed_) return Unkeyed::Already;
  if (!rig_) {
    keyed_ = false;
    return Unkeyed::Now;
  }
  std::string reason;
  // Three tries, 100 ms apart, all under the lock: the watchdog and the sending thread cannot
  // unkey at once.
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    try {
      rig_->SetPtt(false);
      keyed_ = false;
      failure_.reset();
      return Unkeyed::Now;
    } catch (const RigError& e) {
      reason = e.what();
    }
  }
  // Still counted as keyed: nobody may say otherwise until an unkey works.
  failure_ = "THE TRANSMITTER MAY STILL BE KEYED: " + reason + ". Unkey it by hand";
  // keyed_ stays true, so the next Unkey tries again rather than answering Already.
  return Unkeyed::Failed;
}

std::optional<std::string> PttSwitch::UnkeyFailure() {
  const std::lock_guard lock(mutex_);
  return failure_;
}

bool PttSwitch::Keyed() {
  const std::lock_guard lock(mutex_);
  return keyed_;
}

std::optional<bool> PttSwitch::RigSaysKeyed() {
  const std::lock_guard lock(mutex_);
  // Nothing without a rig, as under VOX; a RigError of the rig passes to the caller.
  return rig_ ? rig_->Ptt() : std::nullopt;
}

}  // namespace tessaro::send
