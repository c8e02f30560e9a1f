// SPDX-License-Identifier: GPL-3.0-or-later
// The rig module: a rig opened and keyed through Hamlib. The only code that
// links Hamlib, loaded when a sending first keys a rig.
#include <hamlib/rig.h>

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "send/modules.h"
#include "send/rig.h"

namespace tessaro::send {
namespace {

void QuietHamlib() {
  static std::once_flag once;
  // Hamlib's trace goes to stderr; its errors reach us through rigerror.
  std::call_once(once, [] { rig_set_debug(RIG_DEBUG_NONE); });
}

// Hamlib 4.5's rigerror() is its message followed by its debug buffer:
// the message alone makes the line, the whole is the trace.
std::string Reason(int err) {
  const char* text = rigerror2(err);
  std::string reason = text ? text : "error " + std::to_string(err);
  reason = reason.substr(0, reason.find('\n'));
  while (!reason.empty() && (reason.back() == ' ' || reason.back() == '\r')) reason.pop_back();
  return reason;
}

std::string Trace(int err) {
  const char* text = rigerror(err);
  return text ? text : "";
}

void SetConf(RIG* rig, const char* name, const std::string& value, const std::string& what) {
  const token_t token = rig_token_lookup(rig, name);
  const int err = token == RIG_CONF_END ? -RIG_EINVAL : rig_set_conf(rig, token, value.c_str());
  if (err != RIG_OK) throw RigError(what + ": cannot set " + name + ": " + Reason(err), Trace(err));
}

// A rig that does not answer must be noticed within a second while keyed,
// not after Hamlib's 10 s (and three of them for three unkey tries).
constexpr int MaxTimeoutMs = 1000;

void CapTimeout(RIG* rig) {
  const token_t token = rig_token_lookup(rig, "timeout");
  char value[64] = {};
  if (token == RIG_CONF_END || rig_get_conf(rig, token, value) != RIG_OK) return;
  const long ms = std::strtol(value, nullptr, 10);
  if (ms <= 0 || ms > MaxTimeoutMs) rig_set_conf(rig, token, std::to_string(MaxTimeoutMs).c_str());
  const token_t retry = rig_token_lookup(rig, "retry");
  if (retry != RIG_CONF_END) rig_set_conf(rig, retry, "0");
}

// Why a rig at host:port cannot be reached, in our own words, asked of the
// network directly: Hamlib says only "IO error".
std::string NetworkCause(const std::string& port) {
  const size_t colon = port.rfind(':');
  const std::string host = colon == std::string::npos ? port : port.substr(0, colon);
  const std::string service = colon == std::string::npos ? "4532" : port.substr(colon + 1);
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || !found)
    return "no such host or port '" + port + "'";
  std::string cause;
  for (addrinfo* a = found; a && cause.empty(); a = a->ai_next) {
    const int s = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (s < 0) continue;
    int err = connect(s, a->ai_addr, a->ai_addrlen) == 0 ? 0 : errno;
    if (err == EINPROGRESS) {
      pollfd p{s, POLLOUT, 0};
      socklen_t len = sizeof err;
      err = poll(&p, 1, MaxTimeoutMs) == 1 && getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) == 0
                ? err
                : ETIMEDOUT;
    }
    close(s);
    if (err == ECONNREFUSED)
      cause = "connection refused (is rigctld running on " + port + "?)";
    else if (err == ETIMEDOUT)
      cause = "no answer from " + port + " (timed out)";
    else if (err != 0)
      cause = "cannot reach " + port + ": " + std::strerror(err);
  }
  freeaddrinfo(found);
  return cause;
}

// Why a serial rig port cannot be opened, in our own words.
std::string PortCause(const std::string& port) {
  if (access(port.c_str(), F_OK) != 0) return "no such port '" + port + "'";
  if (access(port.c_str(), R_OK | W_OK) != 0)
    return "no permission to use '" + port + "' (is the user in the group that owns it?)";
  return {};
}

class HamlibRig : public RigLink {
 public:
  explicit HamlibRig(const RigSettings& settings) {
    QuietHamlib();
    const std::string what = "cannot open rig model " + std::to_string(settings.model) +
                             (settings.port.empty() ? "" : " (" + settings.port + ")");
    rig_ = rig_init(settings.model);
    if (!rig_) throw RigError(what + ": Hamlib knows no such model (see rigctl -l)");
    try {
      if (!settings.port.empty()) SetConf(rig_, "rig_pathname", settings.port, what);
      if (settings.serialSpeed > 0)
        SetConf(rig_, "serial_speed", std::to_string(settings.serialSpeed), what);
      for (const auto& [token, value] : settings.conf) SetConf(rig_, token.c_str(), value, what);
      switch (settings.ptt) {
        case PttMethod::Cat:
          SetConf(rig_, "ptt_type", "RIG", what);
          break;
        case PttMethod::Data:
          // The CAT command that takes the rear input's sound.
          SetConf(rig_, "ptt_type", "RIGMICDATA", what);
          on_ = RIG_PTT_ON_DATA;
          break;
        case PttMethod::Cm108:
          SetConf(rig_, "ptt_type", "CM108", what);
          if (!settings.pttPort.empty()) SetConf(rig_, "ptt_pathname", settings.pttPort, what);
          break;
        case PttMethod::Rts:
        case PttMethod::Dtr:
          SetConf(rig_, "ptt_type", settings.ptt == PttMethod::Rts ? "RTS" : "DTR", what);
          if (!settings.port.empty()) SetConf(rig_, "ptt_pathname", settings.port, what);
          break;
        case PttMethod::None:
          SetConf(rig_, "ptt_type", "None", what);
          keys_ = false;
          break;
      }
      CapTimeout(rig_);
      const int err = rig_open(rig_);
      if (err != RIG_OK) {
        std::string cause;
        if (!settings.port.empty())
          cause = settings.model == NetworkRigModel ? NetworkCause(settings.port)
                                                    : PortCause(settings.port);
        if (cause.empty() && settings.ptt == PttMethod::Cm108) {
          const std::string hid = settings.pttPort.empty() ? "/dev/hidraw0" : settings.pttPort;
          cause = PortCause(hid);
          cause = "its CM108 PTT: " +
                  (cause.empty() ? "'" + hid + "' is no hidraw device that Hamlib can key" : cause);
        }
        throw RigError(what + ": " + (cause.empty() ? Reason(err) : cause), Trace(err));
      }
      try {
        SetUp(settings);
      } catch (...) {
        rig_close(rig_);
        throw;
      }
    } catch (...) {
      rig_cleanup(rig_);
      throw;
    }
  }
  ~HamlibRig() override {
    rig_close(rig_);
    rig_cleanup(rig_);
  }
  HamlibRig(const HamlibRig&) = delete;
  HamlibRig& operator=(const HamlibRig&) = delete;

  void SetPtt(bool on) override {
    if (!keys_) return;
    const int err = rig_set_ptt(rig_, RIG_VFO_CURR, on ? on_ : RIG_PTT_OFF);
    if (err != RIG_OK)
      throw RigError(std::string("the rig did not ") + (on ? "key" : "unkey") + ": " + Reason(err),
                     Trace(err));
  }

  std::optional<bool> Ptt() override {
    if (!keys_) return std::nullopt;
    ptt_t ptt = RIG_PTT_OFF;
    const int err = rig_get_ptt(rig_, RIG_VFO_CURR, &ptt);
    if (err == -RIG_ENAVAIL || err == -RIG_ENIMPL) return std::nullopt;  // cannot tell
    if (err != RIG_OK) throw RigError("lost the rig: " + Reason(err), Trace(err));
    return ptt != RIG_PTT_OFF;
  }

 private:
  // A rig that has no such setting through Hamlib (it cannot) is told
  // apart from one that answered no (it refused).
  static bool Cannot(int err) { return err == -RIG_ENIMPL || err == -RIG_ENAVAIL; }

  // Frequency, then mode, each read back: a rig that took another value
  // (a band edge, a step) must not be keyed.
  void SetUp(const RigSettings& settings) {
    if (settings.frequencyHz) {
      const std::string asked = FrequencyText(*settings.frequencyHz);
      int err = rig_set_freq(rig_, RIG_VFO_CURR, static_cast<freq_t>(*settings.frequencyHz));
      if (Cannot(err))
        throw RigError("rig model " + std::to_string(settings.model) +
                       " cannot set its frequency through Hamlib: set " + asked +
                       " on the rig and leave the frequency out");
      if (err != RIG_OK)
        throw RigError("the rig refused the frequency " + asked + ": " + Reason(err), Trace(err));
      freq_t now = 0;
      err = rig_get_freq(rig_, RIG_VFO_CURR, &now);
      if (err != RIG_OK && !Cannot(err))
        throw RigError(
            "the rig did not say its frequency after it was set to " + asked + ": " + Reason(err),
            Trace(err));
      // A rig tunes in steps: within 10 Hz is the frequency asked for.
      if (err == RIG_OK && std::abs(now - static_cast<freq_t>(*settings.frequencyHz)) > 10)
        throw RigError("the rig was set to " + asked + " but reads " +
                       FrequencyText(std::llround(now)) + ": not keying it");
    }
    if (settings.mode) {
      const rmode_t mode = rig_parse_mode(settings.mode->c_str());
      if (mode == RIG_MODE_NONE) throw RigError("Hamlib knows no mode '" + *settings.mode + "'");
      int err = rig_set_mode(rig_, RIG_VFO_CURR, mode, RIG_PASSBAND_NOCHANGE);
      if (Cannot(err))
        throw RigError("rig model " + std::to_string(settings.model) +
                       " cannot set its mode through Hamlib: set " + *settings.mode +
                       " on the rig and leave the mode out");
      if (err != RIG_OK)
        throw RigError("the rig refused the mode " + *settings.mode + ": " + Reason(err),
                       Trace(err));
      rmode_t now = RIG_MODE_NONE;
      pbwidth_t width = 0;
      err = rig_get_mode(rig_, RIG_VFO_CURR, &now, &width);
      if (err != RIG_OK && !Cannot(err))
        throw RigError("the rig did not say its mode after it was set to " + *settings.mode + ": " +
                           Reason(err),
                       Trace(err));
      if (err == RIG_OK && now != mode)
        throw RigError("the rig was set to " + *settings.mode + " but reads " + rig_strrmode(now) +
                       ": not keying it");
    }
  }

  RIG* rig_ = nullptr;
  ptt_t on_ = RIG_PTT_ON;
  bool keys_ = true;  // false: opened to be set up only (VOX keys)
};

std::unique_ptr<RigLink> OpenRig(const RigSettings& settings) {
  return std::make_unique<HamlibRig>(settings);
}

}  // namespace
}  // namespace tessaro::send

TESSARO_MODULE_TABLE(tessaro::send::SendModuleCalls, .openRig = tessaro::send::OpenRig)
