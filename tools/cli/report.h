// SPDX-License-Identifier: GPL-3.0-or-later
// The report of a converted picture: a line for people or a JSON object for
// scripts, from the conversion and the sound's measured figures.
#pragma once

#include <optional>
#include <string>

#include "picture/picture.h"
#include "tools/cli/convert.h"
#include "waterfall/analysis.h"

namespace tessaro::cli {

using waterfall::SoundFigures;

// The picture options that shaped what was made; each is reported only when
// it was used.
struct PictureChoices {
  std::optional<std::string> text;  // the picture was made from this text
  std::optional<std::string> caption;
  std::optional<Rgb> background;   // when not black
  bool storedOrientation = false;  // --no-auto-orient
  bool lsb = false;
  std::optional<double> peakDbfs;  // --peak
};

std::string ReportLine(const std::string& picture, const std::string& wave, const Conversion& c,
                       const SoundFigures& f, const PictureChoices& choices = {});
std::string ReportJson(const std::string& picture, const std::string& wave, const Conversion& c,
                       const SoundFigures& f, const PictureChoices& choices = {});
std::string ErrorJson(const std::string& picture, const std::string& message);
// TEXT as a JSON string: quoted, control characters escaped, and so are the
// characters that would reorder or hide what a terminal shows (bidi
// controls, C1 controls, line separators); bytes that are not UTF-8 become
// U+FFFD.
std::string JsonString(const std::string& text);
// The same, cut to its first `limit` characters, for a message that echoes
// what the user gave: "\"first characters...\" (N characters)".
std::string ShortJsonString(const std::string& text, size_t limit = 40);
// Two lower-case hex digits a byte.
std::string Hex(const std::string& bytes);

}  // namespace tessaro::cli
