// SPDX-License-Identifier: GPL-3.0-or-later
// The rig module: a rig opened and keyed through Hamlib. The only code that
// links Hamlib, loaded when a sending first keys a rig.
#include <hamlib/rig.h>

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
      const int err = rig_open(rig_);
      if (err != RIG_OK) throw RigError(what + ": " + Reason(err));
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
      throw RigError(std::string("the rig did not ") + (on ? "key" : "unkey") + ": " + Reason(err));
  }

  std::optional<bool> Ptt() override {
    ptt_t ptt = RIG_PTT_OFF;
    if (rig_get_ptt(rig_, RIG_VFO_CURR, &ptt) != RIG_OK) return std::nullopt;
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

TESSARO_MODULE_TABLE(tessaro::send::SendModuleCalls, .openRig = tessaro::send::OpenRig)
