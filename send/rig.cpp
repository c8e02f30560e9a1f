// SPDX-License-Identifier: GPL-3.0-or-later
#include "send/rig.h"

#include <hamlib/rig.h>

#include <chrono>
#include <thread>

namespace tessaro::send {
namespace {

void QuietHamlib() {
  static std::once_flag once;
  // Hamlib's trace goes to stderr; its errors reach us through rigerror.
  std::call_once(once, [] { rig_set_debug(RIG_DEBUG_NONE); });
}

std::string Reason(int err) {
  const char* text = rigerror(err);
  std::string reason = text ? text : "error " + std::to_string(err);
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' ')) reason.pop_back();
  return reason;
}

void SetConf(RIG* rig, const char* name, const std::string& value, const std::string& what) {
  const token_t token = rig_token_lookup(rig, name);
  const int err = token == RIG_CONF_END ? -RIG_EINVAL : rig_set_conf(rig, token, value.c_str());
  if (err != RIG_OK) throw RigError(what + ": cannot set " + name + ": " + Reason(err));
}

}  // namespace

std::string_view PttName(PttMethod method) {
  switch (method) {
    case PttMethod::Cat:
      return "cat";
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
  for (PttMethod m : {PttMethod::None, PttMethod::Cat, PttMethod::Rts, PttMethod::Dtr})
    if (PttName(m) == name) return m;
  return std::nullopt;
}

Rig::Rig(const RigSettings& settings) : settings_(settings) {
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
    const int err = rig_open(rig_);
    if (err != RIG_OK) throw RigError(what + ": " + Reason(err));
  } catch (...) {
    rig_cleanup(rig_);
    throw;
  }
}

Rig::~Rig() {
  rig_close(rig_);
  rig_cleanup(rig_);
}

void Rig::SetPtt(bool on) {
  const int err = rig_set_ptt(rig_, RIG_VFO_CURR, on ? RIG_PTT_ON : RIG_PTT_OFF);
  if (err != RIG_OK)
    throw RigError(std::string("the rig did not ") + (on ? "key" : "unkey") + ": " + Reason(err));
}

std::optional<bool> Rig::Ptt() {
  if (settings_.ptt != PttMethod::Cat) return std::nullopt;
  ptt_t ptt = RIG_PTT_OFF;
  if (rig_get_ptt(rig_, RIG_VFO_CURR, &ptt) != RIG_OK) return std::nullopt;
  return ptt != RIG_PTT_OFF;
}

void PttSwitch::Key() {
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

std::optional<std::string> PttSwitch::Unkey() {
  const std::lock_guard lock(mutex_);
  if (!keyed_) return std::nullopt;
  if (!rig_) {
    keyed_ = false;
    return std::nullopt;
  }
  std::string reason;
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    try {
      rig_->SetPtt(false);
      keyed_ = false;
      return std::nullopt;
    } catch (const RigError& e) {
      reason = e.what();
    }
  }
  keyed_ = false;  // nothing more we can do; the operator must
  failure_ = "THE TRANSMITTER MAY STILL BE KEYED: " + reason + ". Unkey it by hand.";
  return failure_;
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
  return rig_ ? rig_->Ptt() : std::nullopt;
}

}  // namespace tessaro::send
