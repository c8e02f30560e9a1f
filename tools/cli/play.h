// SPDX-License-Identifier: GPL-3.0-or-later
// Sending from the converter: the device list, a progress line, and the
// signals that stop a sending (unkeyed) before the process ends or stops of
// them.
#pragma once

#include <cstdint>
#include <ostream>
#include <span>
#include <string>

#include "send/sender.h"

namespace tessaro::cli {

// "NAME\n    description\n" for every device that can play.
std::string DeviceListText();

// A warning on err for every sending that ended keyed (a process killed
// while keyed), as the note it left says.
void TellKeyedLeftBehind(std::ostream& err);

// Sends one sound and returns once it has ended, unkeyed. `progress`: a
// line on err, redrawn in place. Every signal a terminal or a desktop sends
// (SIGINT, SIGTERM, SIGHUP, SIGQUIT, and SIGTSTP, SIGTTIN, SIGTTOU which
// stop the process) stops the sending; once it has unkeyed, the process
// ends or stops of that signal as it would have, and the stopping ones fail
// the sending when it goes on. Gaps in the sound are told on err. Throws
// std::runtime_error with the reason when the sending failed or the
// transmitter may still be keyed.
void PlaySound(const std::string& label, std::span<const int16_t> samples, int samplesPerRow,
               const send::SendSettings& settings, std::ostream& err, bool progress);

}  // namespace tessaro::cli
