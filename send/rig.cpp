// SPDX-License-Identifier: GPL-3.0-or-later
#include "send/rig.h"

#include <chrono>
#include <thread>

#include "send/modules.h"

namespace tessaro::send {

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

Rig::Rig(const RigSettings& settings)
    : link_(ModuleCall<RigError>(RigModule, &SendModuleCalls::openRig)(settings)),
      settings_(settings) {}

Rig::~Rig() = default;

void Rig::SetPtt(bool on) {
  link_->SetPtt(on);
}

std::optional<bool> Rig::Ptt() {
  if (settings_.ptt != PttMethod::Cat) return std::nullopt;
  return link_->Ptt();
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
