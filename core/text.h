// SPDX-License-Identifier: GPL-3.0-or-later
// Small text helpers shared by the readers and the front ends.
#pragma once

#include <cstddef>
#include <string>

namespace tessaro {

// ASCII letters in upper case; every other byte as it is (file names may
// hold anything).
inline std::string UpperAscii(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// The length of the valid UTF-8 sequence at text[at], or 0 when the byte
// there starts none (overlong forms, surrogates and code points past
// U+10FFFF are not valid).
size_t Utf8Length(const std::string& text, size_t at);

bool ValidUtf8(const std::string& text);

}  // namespace tessaro
