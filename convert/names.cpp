// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/names.h"

namespace tessaro {

// Without a "/" the name comes back whole; a name ending in "/" gives an empty part.
std::string FileNamePart(const std::string& name) {
  const size_t cut = name.find_last_of('/');
  return cut == std::string::npos ? name : name.substr(cut + 1);
}

std::string StemOf(const std::string& name) {
  std::string part = FileNamePart(name);
  // Only the last dot cuts: a.tar.gz gives a.tar.
  const size_t dot = part.find_last_of('.');
  if (dot != std::string::npos) part.resize(dot);
  return part;
}

std::string WaveNameFor(const std::string& pictureName) {
  return StemOf(pictureName) + ".wav";
}

}  // namespace tessaro
