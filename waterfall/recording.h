// SPDX-License-Identifier: GPL-3.0-or-later
// A recording as the analysis reads it: a sound file of any type the core's
// sound-file codec knows (core/soundfile.h), block by block.
#pragma once

#include <vector>

#include "core/soundfile.h"

namespace tessaro::waterfall {

// Throws SoundFileError "cannot read the sound file PATH: why".
using Recording = SoundFileReader;

// A whole recording, its channels mixed to one, from `from` seconds for
// `seconds` seconds (all of it when negative). For the recovery of a
// picture, whose sounds are at most a minute or so.
std::vector<float> ReadMixed(Recording& recording, double from = 0, double seconds = -1);

}  // namespace tessaro::waterfall
