// SPDX-License-Identifier: GPL-3.0-or-later
// Sending from the converter: the device list, a progress line, and the
// signals that stop a sending (unkeyed) before the process ends or stops of
// them.
#pragma once

#include <cstdint>
#include <ostream>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>

#include "send/sender.h"

namespace tessaro::cli {

// "NAME\n    description\n" for every device that can play.
std::string DeviceListText();

// A warning on err for every sending that ended keyed (a process killed
// while keyed), as the note it left says.
void TellKeyedLeftBehind(std::ostream& err);

// A sending that failed; trace() is Hamlib's own account of a rig's
// failure, in plain text (empty when there is none).
class SendingFailed : public std::runtime_error {
 public:
  SendingFailed(const std::string& what, std::string trace)
      : std::runtime_error(what), trace_(std::move(trace)) {}
  const std::string& trace() const { return trace_; }

 private:
  std::string trace_;
};

// Sends one sound and returns once it has ended, unkeyed. `progress`: a
// line on err, redrawn in place. Every signal a terminal or a desktop sends
// (SIGINT, SIGTERM, SIGHUP, SIGQUIT, and SIGTSTP, SIGTTIN, SIGTTOU which
// stop the process) stops the sending; once it has unkeyed, the process
// ends or stops of that signal as it would have, and the stopping ones fail
// the sending when it goes on. Gaps in the sound are told on err. Throws
// std::runtime_error with the reason when the sending failed or the
// transmitter may still be keyed; with SendingFailed when it failed.
void PlaySound(const std::string& label, std::span<const int16_t> samples, int samplesPerRow,
               const send::SendSettings& settings, std::ostream& err, bool progress);

}  // namespace tessaro::cli
