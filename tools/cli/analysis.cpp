/*
 * Measures a finished 16-bit sound and formats what it found, together with a Conversion's
 * settings, as one text line or one JSON object. MeasureSound counts the peak, RMS and clipped
 * samples and derives the dBFS figures from them. It then calls AveragePowerSpectrum to find the
 * band that holds OccupiedShare of the power. ReportLine and ReportJson read those SoundFigures
 * along with the PictureChoices. Any name or free text put into JSON goes through JsonString,
 * which relies on Utf8Length. NameFields also adds a hex copy of any name that is not valid UTF-8.
 */
#include "tools/cli/analysis.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/params.h"

namespace tessaro::cli {

std::vector<double> AveragePowerSpectrum(std::span<const int16_t> samples, int n) {
  const std::vector<double> window = HannWindow(n);
  std::vector<double> power(n / 2 + 1, 0.0);
  std::vector<double> frame(n);
  std::vector<double> framePower(n / 2 + 1);
  RealFft fft(n);
  const size_t hop = n / 2;
  size_t frames = 0;
  // The frames == 0 test forces a first frame even when there are fewer than n samples, and that
  // frame is zero-padded. After it, only whole frames are taken. For example, with n = 4096 and
  // 10000 samples, frames start at 0, 2048 and 4096; samples 8192..9999 join no frame.
  for (size_t start = 0; frames == 0 || start + n <= samples.size(); start += hop) {
    for (int i = 0; i < n; ++i) {
      const size_t at = start + i;
      frame[i] = at < samples.size() ? samples[at] * window[i] : 0.0;
    }
    fft.Power(frame, 0, framePower);
    for (int k = 0; k <= n / 2; ++k) power[k] += framePower[k];
    ++frames;
  }
  // frames is at least 1 here, so the division always has a divisor.
  for (double& p : power) p /= static_cast<double>(frames);
  return power;
}

SoundFigures MeasureSound(std::span<const int16_t> samples) {
  SoundFigures f;
  f.sampleCount = static_cast<int64_t>(samples.size());
  f.seconds = static_cast<double>(samples.size()) / SampleRate;
  double sumSquares = 0;
  for (int16_t v : samples) {
    const int32_t a = std::abs(static_cast<int32_t>(v));
    f.peak = std::max(f.peak, a);
    // Both signs count, since a is the absolute value; -32768 becomes 32768 in int32_t without
    // overflow.
    if (a >= 32700) ++f.clipped;
    sumSquares += static_cast<double>(v) * v;
  }
  // For empty or all-zero input the dB and occupied-band optionals stay empty, which avoids
  // log10(0). The reports print these as -inf, - or null.
  if (samples.empty() || f.peak == 0) return f;
  f.rms = std::sqrt(sumSquares / static_cast<double>(samples.size()));
  // Example: a peak of 16384 gives 20·log10(0.5) ≈ -6.0 dBFS.
  f.peakDbfs = 20 * std::log10(f.peak / 32768.0);
  f.rmsDbfs = 20 * std::log10(f.rms / 32768.0);
  f.crestDb = *f.peakDbfs - *f.rmsDbfs;

  const std::vector<double> power = AveragePowerSpectrum(samples, ReportFftSize);
  double total = 0;
  for (double p : power) total += p;
  // Each side may drop half of the excluded share. With total 1000 and OccupiedShare 0.99, that is
  // 5 per side.
  const double tail = total * (1 - OccupiedShare) / 2;
  size_t low = 0;
  // low moves up while the running sum plus the next bin stays within tail. For power 2, 2, 3… and
  // tail 5, bins 0 and 1 are dropped (sum 4), adding 3 would exceed 5, so low = 2. The low + 1
  // bound keeps low inside the vector.
  for (double below = 0; low + 1 < power.size() && below + power[low] <= tail; ++low)
    below += power[low];
  size_t high = power.size() - 1;
  // high > low keeps the band at least one bin wide and ordered.
  for (double above = 0; high > low && above + power[high] <= tail; --high) above += power[high];
  const double binHz = static_cast<double>(SampleRate) / ReportFftSize;
  // A bin index times binHz gives that bin's centre frequency.
  f.occupiedLow = static_cast<double>(low) * binHz;
  f.occupiedHigh = static_cast<double>(high) * binHz;
  return f;
}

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
  // occupiedLow and occupiedHigh are set together, so testing one is enough.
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

// The length of the valid UTF-8 sequence at text[at], or 0 when the byte
// there starts none (overlong forms, surrogates and code points past
// U+10FFFF are not valid).
size_t Utf8Length(const std::string& text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return 1;
  size_t n = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  // Leads 0xC0 and 0xC1 fall through to the else branch, because they could only start overlong
  // two-byte forms.
  if (lead >= 0xC2 && lead <= 0xDF) {
    n = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    n = 3;
    // Second byte at least 0xA0 after E0 rejects overlong three-byte forms. At most 0x9F after ED
    // rejects surrogates U+D800..U+DFFF.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    n = 4;
    // At least 0x90 after F0 rejects overlong forms, and at most 0x8F after F4 keeps code points
    // at or below U+10FFFF.
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // A sequence cut short by the end of the string counts as invalid.
  if (at + n > text.size()) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (size_t i = 2; i < n; ++i)
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
  return n;
}

namespace {

bool ValidUtf8(const std::string& text) {
  for (size_t at = 0; at < text.size();) {
    const size_t n = Utf8Length(text, at);
    if (n == 0) return false;
    at += n;
  }
  return true;
}

}  // namespace

std::string Hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char ch : bytes) {
    // Example: byte 0xA7 gives "a7".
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
  // The _bytes field appears only for invalid names. The plain field still holds JsonString's
  // repaired text.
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
      // Only the bad byte is skipped, so the next byte is checked again as a possible lead. For
      // example, "\xC3(" gives U+FFFD followed by "(".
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
  // A picture made from text has no file name, so "picture" is null and the "text" field in shaped
  // carries the source.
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
  // NameFields keeps the failing picture's name findable even when it is not UTF-8.
  return "{" + NameFields("picture", picture) + ",\"error\":" + JsonString(message) + "}";
}

}  // namespace tessaro::cli
