// SPDX-License-Identifier: GPL-3.0-or-later
// The names the window and the converter give things: one rule for both.
#pragma once

#include <string>

namespace tessaro {

// Everything after the last "/". On this system "\\" and ":" are ordinary
// name characters: 12:30:45.gif is one name, not a folder and 45.gif.
std::string FileNamePart(const std::string& name);

// The file-name part up to its last dot (all of it without a dot).
std::string StemOf(const std::string& name);

// The proposed sound file name: the stem with ".wav" (/pics/cat.jpg and
// cat.jpg give cat.wav; photo gives photo.wav; my\photo.bmp gives
// my\photo.wav).
std::string WaveNameFor(const std::string& pictureName);

}  // namespace tessaro
