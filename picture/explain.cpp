// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/explain.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "core/fd.h"

namespace tessaro {
namespace {

// A -1 entry matches any byte, so the GIF entry takes both "GIF87a" and "GIF89a".
struct Signature {
  const char* format;                // as ExtensionOf gives it, for a format we read
  const char* shown;                 // what the message calls it
  std::initializer_list<int> bytes;  // -1: any byte
};

// Only signatures long enough not to occur by chance at a file's start.
const Signature kSignatures[] = {
    {"PNG", "a PNG picture", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}},
    {"MNG", "an MNG picture", {0x8A, 'M', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}},
    {"JPG", "a JPEG picture", {0xFF, 0xD8, 0xFF}},
    {"GIF", "a GIF picture", {'G', 'I', 'F', '8', -1, 'a'}},
    {"JP2", "a JPEG 2000 picture", {0, 0, 0, 0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A}},
    {"JP2", "a JPEG 2000 picture", {0xFF, 0x4F, 0xFF, 0x51}},
    {"HIPS", "a HIPS picture", {'H', 'I', 'P', 'S', '\n'}},
    {"TIFF", "a TIFF picture", {'I', 'I', '*', 0}},
    {"TIFF", "a TIFF picture", {'M', 'M', 0, '*'}},
    {"WEBP", "a WebP picture", {'R', 'I', 'F', 'F', -1, -1, -1, -1, 'W', 'E', 'B', 'P'}},
};

// A head shorter than the pattern never matches; each non-negative entry must equal the byte at
// the same index.
bool Starts(std::span<const uint8_t> head, std::initializer_list<int> bytes) {
  if (head.size() < bytes.size()) return false;
  size_t i = 0;
  for (int b : bytes) {
    if (b >= 0 && head[i] != b) return false;
    ++i;
  }
  return true;
}

// The format each extension names, so that a damaged PNG named .png keeps
// its reader's own message alone.
std::string FormatOfExtension(const std::string& ext) {
  // Maps other spellings onto the format names the signatures use, so that the two can be
  // compared; other extensions pass unchanged.
  if (ext == "JPEG" || ext == "JPE") return "JPG";
  if (ext == "HIP") return "HIPS";
  if (ext == "TIF") return "TIFF";
  if (ext == "CUR") return "ICO";
  if (ext == "J2K" || ext == "J2C" || ext == "JPC" || ext == "JPF" || ext == "JPX") return "JP2";
  return ext;
}

struct Shown {
  std::string format;
  std::string text;
};

// The long signatures are tried first, in table order. Formats with short magic numbers must also
// show plausible header fields.
std::optional<Shown> Identify(std::span<const uint8_t> head) {
  for (const Signature& s : kSignatures)
    if (Starts(head, s.bytes)) return Shown{s.format, s.shown};
  // Formats with short magic numbers: their header's other fields too.
  if (head.size() >= 18 && head[0] == 'B' && head[1] == 'M') {
    // The info header's size at offset 14 must be a known one; bytes 28 00 00 00 give 40.
    const uint32_t infoSize = head[14] | head[15] << 8 | head[16] << 16 | uint32_t{head[17]} << 24;
    for (uint32_t known : {12u, 40u, 52u, 56u, 64u, 108u, 124u})
      if (infoSize == known) return Shown{"BMP", "a BMP picture"};
  }
  // Reserved word 0, type 1 (icon) or 2 (cursor), and a nonzero image count.
  if (head.size() >= 6 && head[0] == 0 && head[1] == 0 && (head[2] == 1 || head[2] == 2) &&
      head[3] == 0 && (head[4] | head[5]) != 0)
    return head[2] == 1 ? Shown{"ICO", "an icon"} : Shown{"ICO", "a cursor"};
  // Marker 0x0A, version at most 5, encoding 1, and 1, 2, 4 or 8 bits per pixel.
  if (head.size() >= 4 && head[0] == 0x0A && head[1] <= 5 && head[2] == 1 &&
      (head[3] == 1 || head[3] == 2 || head[3] == 4 || head[3] == 8))
    return Shown{"PCX", "a PCX picture"};
  return std::nullopt;
}

// Opens without blocking so that a FIFO cannot hang it, and looks only at regular files. A single
// read of up to 32 bytes is the head, and a short file gives a shorter head. Any failure gives
// nothing.
std::optional<Shown> IdentifyFile(const std::string& path) {
  const UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return std::nullopt;
  struct stat st {};
  if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  std::array<uint8_t, 32> head{};
  const ssize_t got = read(fd.get(), head.data(), head.size());
  if (got <= 0) return std::nullopt;
  return Identify(std::span(head.data(), static_cast<size_t>(got)));
}

// "its name ends in .jpg", with the extension as the name has it.
std::string WhatTheNameSays(const std::string& path) {
  // A dot counts only if no separator follows it, so "a.d/file" has no extension, while "x.JPG"
  // gives "its name ends in .JPG".
  const size_t last = path.find_last_of("./\\:");
  if (last == std::string::npos || path[last] != '.') return "its name has no extension";
  return "its name ends in " + path.substr(last);
}

}  // namespace

std::optional<std::string> FormatShownBy(std::span<const uint8_t> head) {
  const auto shown = Identify(head);
  if (!shown) return std::nullopt;
  return shown->text;
}

namespace {

// Only Invalid and Unsupported errors are re-examined. If the content names a format other than
// the extension's, the error is thrown again with both stated and the reader's message kept in
// parentheses; otherwise it is rethrown unchanged.
template <class Read>
auto Explained(const std::string& path, const Read& read) -> decltype(read()) {
  struct stat st {};
  // A stat failure for any other reason falls through, so that the read reports it.
  if (stat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR))
    throw PictureError("No such file: " + path, PictureError::Kind::Unreadable);
  try {
    return read();
  } catch (const PictureError& e) {
    if (e.kind() != PictureError::Kind::Invalid && e.kind() != PictureError::Kind::Unsupported)
      throw;
    const auto shown = IdentifyFile(path);
    if (!shown || shown->format == FormatOfExtension(ExtensionOf(path))) throw;
    throw PictureError(
        "This file is " + shown->text + ", but " + WhatTheNameSays(path) + " (" + e.what() + ")",
        e.kind());
  }
}

}  // namespace

Picture ReadExplained(const PictureFacility& facility, const std::string& path,
                      const IconChooser& chooseIcon, const ReadOptions& options) {
  return Explained(path, [&] { return facility.Read(path, chooseIcon, options); });
}

FitSource ReadExplainedForFit(const PictureFacility& facility, const std::string& path,
                              int32_t carriers, bool mirrored, const IconChooser& chooseIcon,
                              const ReadOptions& options) {
  return Explained(
      path, [&] { return facility.ReadForFit(path, carriers, mirrored, chooseIcon, options); });
}

}  // namespace tessaro
