// Small text helpers shared by the readers and the front ends.
#pragma once

#include <string>

namespace tessaro {

// ASCII letters in upper case; every other byte as it is (file names may
// hold anything).
inline std::string UpperAscii(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

}  // namespace tessaro
