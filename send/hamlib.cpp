// SPDX-License-Identifier: GPL-3.0-or-later
// The rig module: a rig opened and keyed through Hamlib. The only code that
// links Hamlib, loaded when a sending first keys a rig.
#include <hamlib/rig.h>

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "picture/modules.h"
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
      switch (settings.ptt) {
        case PttMethod::Cat:
          SetConf(rig_, "ptt_type", "RIG", what);
          break;
        case PttMethod::Rts:
        case PttMethod::Dtr:
          SetConf(rig_, "ptt_type", settings.ptt == PttMethod::Rts ? "RTS" : "DTR", what);
          if (!settings.port.empty()) SetConf(rig_, "ptt_pathname", settings.port, what);
          break;
        case PttMethod::None:
          SetConf(rig_, "ptt_type", "None", what);
          break;
      }
      CapTimeout(rig_);
      const int err = rig_open(rig_);
      if (err != RIG_OK) {
        std::string cause;
        if (!settings.port.empty())
          cause = settings.model == NetworkRigModel ? NetworkCause(settings.port)
                                                    : PortCause(settings.port);
        throw RigError(what + ": " + (cause.empty() ? Reason(err) : cause), Trace(err));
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
    const int err = rig_set_ptt(rig_, RIG_VFO_CURR, on ? RIG_PTT_ON : RIG_PTT_OFF);
    if (err != RIG_OK)
      throw RigError(std::string("the rig did not ") + (on ? "key" : "unkey") + ": " + Reason(err),
                     Trace(err));
  }

  std::optional<bool> Ptt() override {
    ptt_t ptt = RIG_PTT_OFF;
    const int err = rig_get_ptt(rig_, RIG_VFO_CURR, &ptt);
    if (err == -RIG_ENAVAIL || err == -RIG_ENIMPL) return std::nullopt;  // cannot tell
    if (err != RIG_OK) throw RigError("lost the rig: " + Reason(err), Trace(err));
    return ptt != RIG_PTT_OFF;
  }

 private:
  RIG* rig_ = nullptr;
};

std::unique_ptr<RigLink> OpenRig(const RigSettings& settings) {
  return std::make_unique<HamlibRig>(settings);
}

}  // namespace
}  // namespace tessaro::send

TESSARO_MODULE(.openRig = tessaro::send::OpenRig)
