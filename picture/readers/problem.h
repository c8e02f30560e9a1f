// SPDX-License-Identifier: GPL-3.0-or-later
// How the hand-written readers refuse a file, in one form for all of them:
// "Invalid BMP file: truncated header", "Unsupported PCX file: ...".
#pragma once

#include <string>

namespace tessaro {

// Why a parsed header cannot be decoded; `what` is nullptr when it can.
struct HeaderProblem {
  const char* what = nullptr;
  bool unsupported = false;  // a valid file in a variant we do not read
};

// `format` names the file in the message: "BMP", "PCX", "HIPS", "icon".
std::string InvalidFileMessage(const char* format, const std::string& what);
[[noreturn]] void ThrowInvalid(const char* format, const std::string& what);
[[noreturn]] void ThrowUnsupported(const char* format, const std::string& what);
// The problem as a PictureError, invalid or unsupported by its flag.
[[noreturn]] void ThrowProblem(const char* format, const HeaderProblem& problem);

}  // namespace tessaro
