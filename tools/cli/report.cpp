// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/cli/report.h"

#include <cstdio>

#include "core/text.h"
#include "tools/cli/options.h"

namespace tessaro::cli {

namespace {

std::string Fixed(double v, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, v);
  return text;
}

std::string Db(const std::optional<double>& v, const char* none) {
  return v ? Fixed(*v, 1) : std::string(none);
}

}  // namespace

std::string ReportLine(const std::string& picture, const std::string& wave, const Conversion& c,
                       const SoundFigures& f, const PictureChoices& choices) {
  std::string line = picture + " -> " + wave + ": " + Fixed(f.seconds, 2) + " s, " +
                     std::to_string(c.carriers) + " carriers, band " + std::to_string(c.lowFreq) +
                     ".." + std::to_string(c.highFreq) + " Hz, contrast " +
                     std::to_string(c.params.Contrast) + ", brightness " +
                     std::to_string(c.params.Brightness) + ", peak " + Db(f.peakDbfs, "-inf") +
                     " dBFS, RMS " + Db(f.rmsDbfs, "-inf") + " dBFS, crest " + Db(f.crestDb, "-") +
                     " dB, clipped " + std::to_string(f.clipped) + ", occupied ";
  if (f.occupiedLow)
    line += Fixed(*f.occupiedLow, 0) + ".." + Fixed(*f.occupiedHigh, 0) + " Hz";
  else
    line += "none";
  if (choices.caption) line += ", caption " + JsonString(*choices.caption);
  if (choices.background) line += ", background " + ColourText(*choices.background);
  if (choices.storedOrientation) line += ", orientation as stored";
  if (choices.lsb) line += ", mirrored for LSB";
  if (!c.readiness.ready()) line += " (levels not ready, forced)";
  return line;
}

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
  if (!ValidUtf8(name)) fields += ",\"" + key + "_bytes\":\"" + Hex(name) + "\"";
  return fields;
}

}  // namespace

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (size_t at = 0; at < text.size();) {
    const size_t n = Utf8Length(text, at);
    if (n == 0) {
      out += "\xEF\xBF\xBD";  // U+FFFD for each byte that is not valid UTF-8
      ++at;
      continue;
    }
    if (n > 1) {
      out.append(text, at, n);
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

std::string ErrorJson(const std::string& picture, const std::string& message) {
  return "{" + NameFields("picture", picture) + ",\"error\":" + JsonString(message) + "}";
}

}  // namespace tessaro::cli
