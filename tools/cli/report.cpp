// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/cli/report.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "core/text.h"
#include "tools/cli/options.h"

namespace tessaro::cli {

namespace {

// Formats with printf's "%.*f", so the figure is rounded to `decimals` places: Fixed(3.14159, 2)
// gives "3.14", and Fixed(x, 0) has no decimal point.
std::string Fixed(double v, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, v);
  return text;
}

// One decimal, or the caller's `none` text when the figure has no value; ReportLine passes "-inf"
// for peak and RMS and "-" for crest.
std::string Db(const std::optional<double>& v, const char* none) {
  return v ? Fixed(*v, 1) : std::string(none);
}

}  // namespace

// The optional choices are appended only when set, always in this order, after the fixed figures.
std::string ReportLine(const std::string& picture, const std::string& wave, const Conversion& c,
                       const SoundFigures& f, const PictureChoices& choices) {
  std::string line = picture + " -> " + wave + ": " + Fixed(f.seconds, 2) + " s, " +
                     std::to_string(c.carriers) + " carriers, band " + std::to_string(c.lowFreq) +
                     ".." + std::to_string(c.highFreq) + " Hz, contrast " +
                     std::to_string(c.params.Contrast) + ", brightness " +
                     std::to_string(c.params.Brightness) + ", peak " + Db(f.peakDbfs, "-inf") +
                     " dBFS, RMS " + Db(f.rmsDbfs, "-inf") + " dBFS, crest " + Db(f.crestDb, "-") +
                     " dB, clipped " + std::to_string(f.clipped) + ", occupied ";
  // occupiedHigh is read whenever occupiedLow holds a value, so the two must be set together.
  if (f.occupiedLow)
    line += Fixed(*f.occupiedLow, 0) + ".." + Fixed(*f.occupiedHigh, 0) + " Hz";
  else
    line += "none";
  if (choices.caption) line += ", caption " + JsonString(*choices.caption);
  if (choices.background) line += ", background " + ColourText(*choices.background);
  if (choices.storedOrientation) line += ", orientation as stored";
  if (choices.lsb) line += ", mirrored for LSB";
  // A gain below 1 is shown as a positive drop: a gain of 0.5 gives -20·log10(0.5) = 6.02,
  // "lowered 6.02 dB"; a gain of 1 or more reads "not lowered".
  if (choices.peakDbfs)
    line += ", kept at or below " + Fixed(*choices.peakDbfs, 1) + " dBFS (" +
            (c.peakGain < 1 ? "lowered " + Fixed(-20 * std::log10(c.peakGain), 2) + " dB"
                            : std::string("not lowered")) +
            ")";
  // Kept last, so the note follows every other figure on the line.
  if (!c.readiness.ready()) line += " (levels not ready, forced)";
  return line;
}

// Two lowercase digits per byte, high nibble first: byte 0xC3 gives "c3". Reading bytes as
// unsigned char keeps bytes above 0x7F from indexing with a negative value.
std::string Hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char ch : bytes) {
    out += kDigits[ch >> 4];
    out += kDigits[ch & 15];
  }
  return out;
}

namespace {

// "key":"name", and "key_bytes":"hex" after it when the name is not valid
// UTF-8, so a script can still find the file.
std::string NameFields(const std::string& key, const std::string& name) {
  std::string fields = "\"" + key + "\":" + JsonString(name);
  // JsonString replaces invalid bytes with U+FFFD, which loses them; the hex field keeps the exact
  // bytes of such a name.
  if (!ValidUtf8(name)) fields += ",\"" + key + "_bytes\":\"" + Hex(name) + "\"";
  return fields;
}

}  // namespace

namespace {

// The code point of the valid UTF-8 sequence of n (2..4) bytes at `at`.
uint32_t CodePointAt(const std::string& text, size_t at, size_t n) {
  // Masks for the lead byte's payload by sequence length: 5 bits for 2 bytes, 4 for 3, 3 for 4;
  // entries 0 and 1 are never used. Example: C3 A9 gives (0xC3 & 0x1F) = 3, then 3 << 6 | 0x29 =
  // 0xE9.
  static constexpr uint8_t kLead[] = {0, 0, 0x1F, 0x0F, 0x07};
  uint32_t code = static_cast<unsigned char>(text[at]) & kLead[n];
  for (size_t i = 1; i < n; ++i)
    code = code << 6 | (static_cast<unsigned char>(text[at + i]) & 0x3F);
  return code;
}

// Characters a terminal would act on, or that reorder or hide the text
// around them.
bool Disguising(uint32_t code) {
  // C1 controls, the Arabic letter mark, the left-to-right and right-to-left marks, the line and
  // paragraph separators, bidi embeddings and overrides, and bidi isolates.
  return (code >= 0x80 && code <= 0x9F) || code == 0x061C || code == 0x200E || code == 0x200F ||
         (code >= 0x2028 && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
}

}  // namespace

// Bytes that start no valid sequence count as one character each, so both loops always advance.
// Text of at most `limit` characters is returned as JsonString gives it; longer text is cut, "..."
// goes inside the closing quote, and the full count follows: "abcdef" with limit 3 gives "abc..."
// (6 characters).
std::string ShortJsonString(const std::string& text, size_t limit) {
  size_t at = 0, characters = 0;
  for (; at < text.size() && characters < limit; ++characters)
    at += std::max<size_t>(1, Utf8Length(text, at));
  if (at >= text.size()) return JsonString(text);
  size_t total = characters;
  for (size_t more = at; more < text.size(); ++total)
    more += std::max<size_t>(1, Utf8Length(text, more));
  std::string shown = JsonString(text.substr(0, at));
  shown.insert(shown.size() - 1, "...");
  return shown + " (" + std::to_string(total) + " characters)";
}

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (size_t at = 0; at < text.size();) {
    const size_t n = Utf8Length(text, at);
    if (n == 0) {
      out += "\xEF\xBF\xBD";  // U+FFFD for each byte that is not valid UTF-8
      ++at;
      continue;
    }
    // Every Disguising code is below U+10000, so four hex digits always hold it.
    if (n > 1) {
      const uint32_t code = CodePointAt(text, at, n);
      if (Disguising(code)) {
        char esc[8];
        std::snprintf(esc, sizeof esc, "\\u%04x", static_cast<unsigned>(code));
        out += esc;
      } else {
        out.append(text, at, n);
      }
      at += n;
      continue;
    }
    const unsigned char ch = static_cast<unsigned char>(text[at++]);
    switch (ch) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (ch < 0x20) {
          char esc[8];
          std::snprintf(esc, sizeof esc, "\\u%04x", ch);
          out += esc;
        } else {
          out += static_cast<char>(ch);
        }
    }
  }
  return out + "\"";
}

// A picture made from text has a null name. Unlike ReportLine, peak_gain_db keeps its sign: a gain
// of 0.5 gives -6.02.
std::string ReportJson(const std::string& picture, const std::string& wave, const Conversion& c,
                       const SoundFigures& f, const PictureChoices& choices) {
  auto number = [](const std::optional<double>& v, int decimals) {
    return v ? Fixed(*v, decimals) : std::string("null");
  };
  std::string shaped;
  if (choices.text) shaped += ",\"text\":" + JsonString(*choices.text);
  if (choices.caption) shaped += ",\"caption\":" + JsonString(*choices.caption);
  if (choices.background) shaped += ",\"background\":\"" + ColourText(*choices.background) + "\"";
  if (choices.storedOrientation) shaped += ",\"auto_orient\":false";
  if (choices.lsb) shaped += ",\"lsb\":true";
  if (choices.peakDbfs)
    shaped += ",\"peak_limit_dbfs\":" + Fixed(*choices.peakDbfs, 2) +
              ",\"peak_gain_db\":" + Fixed(20 * std::log10(c.peakGain), 2);
  return "{" + (choices.text ? std::string("\"picture\":null") : NameFields("picture", picture)) +
         shaped + "," + NameFields("wav", wave) + ",\"samples\":" + std::to_string(f.sampleCount) +
         ",\"duration_s\":" + Fixed(f.seconds, 4) + ",\"carriers\":" + std::to_string(c.carriers) +
         ",\"band_hz\":[" + std::to_string(c.lowFreq) + "," + std::to_string(c.highFreq) +
         "],\"contrast\":" + std::to_string(c.params.Contrast) +
         ",\"brightness\":" + std::to_string(c.params.Brightness) +
         ",\"ready\":" + (c.readiness.ready() ? "true" : "false") +
         ",\"peak\":" + std::to_string(f.peak) + ",\"peak_dbfs\":" + number(f.peakDbfs, 2) +
         ",\"rms_dbfs\":" + number(f.rmsDbfs, 2) + ",\"crest_db\":" + number(f.crestDb, 2) +
         ",\"clipped\":" + std::to_string(f.clipped) + ",\"occupied_hz\":" +
         (f.occupiedLow ? "[" + Fixed(*f.occupiedLow, 1) + "," + Fixed(*f.occupiedHigh, 1) + "]"
                        : std::string("null")) +
         "}";
}

// Names the picture as ReportJson does, so an error line can be matched to its input by the same
// fields.
std::string ErrorJson(const std::string& picture, const std::string& message) {
  return "{" + NameFields("picture", picture) + ",\"error\":" + JsonString(message) + "}";
}

}  // namespace tessaro::cli
