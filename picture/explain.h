// SPDX-License-Identifier: GPL-3.0-or-later
// What a user can act on when a picture cannot be read: a missing file
// said before any word on formats, and a file whose contents are another
// format than its name says.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "picture/facility.h"

namespace tessaro {

// The format that a file's first bytes show ("a PNG picture", "an icon"),
// or nothing when they show none we know. 32 bytes are enough.
std::optional<std::string> FormatShownBy(std::span<const uint8_t> head);

// The facility's read, as both front ends present it. A missing file fails
// with "No such file: PATH" before any reader is chosen; when the reader of
// the file's extension refuses it (or there is none) and its first bytes
// show another format, the message says "This file is a PNG picture, but
// its name ends in .jpg", followed by the reader's own message in brackets.
// The reader is still chosen by the extension alone.
Picture ReadExplained(const PictureFacility& facility, const std::string& path,
                      const IconChooser& chooseIcon = {}, const ReadOptions& options = {});
// The same for PictureFacility::ReadForFit.
FitSource ReadExplainedForFit(const PictureFacility& facility, const std::string& path,
                              int32_t carriers, bool mirrored, const IconChooser& chooseIcon = {},
                              const ReadOptions& options = {});

}  // namespace tessaro
