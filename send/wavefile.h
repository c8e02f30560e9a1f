// SPDX-License-Identifier: GPL-3.0-or-later
// Reading back a sound this program made, to send it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tessaro::send {

// The samples of a mono 16-bit PCM WAV file at 11025 samples per second, as
// the window and the converter write them (other chunks are skipped).
// Throws std::runtime_error "PATH: reason" for anything else, a file cut
// short, or a sound over an hour long.
std::vector<int16_t> ReadSoundFile(const std::string& path);

}  // namespace tessaro::send
