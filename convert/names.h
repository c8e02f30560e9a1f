// The names the window and the converter give things: one rule for both.
#pragma once

#include <string>

namespace tessaro {

// Everything after the last "/", "\" or ":": a name may come the other
// system's way too (C:\pics\cat.jpg gives cat.jpg).
std::string FileNamePart(const std::string& name);

// The file-name part up to its last dot (all of it without a dot).
std::string StemOf(const std::string& name);

// The proposed sound file name: the stem with ".wav" (C:\pics\cat.jpg,
// /pics/cat.jpg and cat.jpg all give cat.wav; photo gives photo.wav).
std::string WaveNameFor(const std::string& pictureName);

}  // namespace tessaro
