// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/readers/problem.h"

#include "picture/picture.h"

namespace tessaro {

std::string InvalidFileMessage(const char* format, const std::string& what) {
  return std::string("Invalid ") + format + " file: " + what;
}

void ThrowInvalid(const char* format, const std::string& what) {
  // Thrown with PictureError's default kind, while ThrowUnsupported passes Kind::Unsupported.
  throw PictureError(InvalidFileMessage(format, what));
}

void ThrowUnsupported(const char* format, const std::string& what) {
  throw PictureError(std::string("Unsupported ") + format + " file: " + what,
                     PictureError::Kind::Unsupported);
}

void ThrowProblem(const char* format, const HeaderProblem& problem) {
  if (problem.unsupported) ThrowUnsupported(format, problem.what);
  // Reached only when the flag is clear, since ThrowUnsupported never returns.
  ThrowInvalid(format, problem.what);
}

}  // namespace tessaro
