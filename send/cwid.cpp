// SPDX-License-Identifier: GPL-3.0-or-later
#include "send/cwid.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/rounding.h"

namespace tessaro::send {
namespace {

// One sendable character (letters in upper case) and its elements: '.' is one unit of key-down,
// '-' is three.
struct Sign {
  char c;
  const char* code;
};

// Every character that CwText and CwKeying accept. Letters appear only in upper case, so each
// lookup goes through Upper first.
constexpr Sign Signs[] = {
    {'A', ".-"},    {'B', "-..."},   {'C', "-.-."},   {'D', "-.."},    {'E', "."},
    {'F', "..-."},  {'G', "--."},    {'H', "...."},   {'I', ".."},     {'J', ".---"},
    {'K', "-.-"},   {'L', ".-.."},   {'M', "--"},     {'N', "-."},     {'O', "---"},
    {'P', ".--."},  {'Q', "--.-"},   {'R', ".-."},    {'S', "..."},    {'T', "-"},
    {'U', "..-"},   {'V', "...-"},   {'W', ".--"},    {'X', "-..-"},   {'Y', "-.--"},
    {'Z', "--.."},  {'0', "-----"},  {'1', ".----"},  {'2', "..---"},  {'3', "...--"},
    {'4', "....-"}, {'5', "....."},  {'6', "-...."},  {'7', "--..."},  {'8', "---.."},
    {'9', "----."}, {'/', "-..-."},  {'?', "..--.."}, {'.', ".-.-.-"}, {',', "--..--"},
    {'=', "-...-"}, {'-', "-....-"},
};

// Searches Signs in order and returns nullptr for anything not listed, space included; CwKeying
// handles spaces before it asks.
const char* CodeOf(char c) {
  for (const Sign& s : Signs)
    if (s.c == c) return s.code;
  return nullptr;
}

// Converts ASCII letters only; any other byte, including those above 0x7f, comes back unchanged
// and so finds no sign.
char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Printable ASCII is quoted, while space, control and high bytes are shown in hex: for 0xC3, 0xC3
// >> 4 = 12 gives 'c' and 0xC3 & 15 = 3 gives '3', so the result is "byte 0xc3".
std::string Shown(char c) {
  if (c >= 0x21 && c < 0x7f) return std::string("'") + c + "'";
  static constexpr char hex[] = "0123456789abcdef";
  const auto b = static_cast<unsigned char>(c);
  return std::string("byte 0x") + hex[b >> 4] + hex[b & 15];
}

}  // namespace

// MaxCallLength counts the call's bytes before "DE " is added. A space inside the call is rejected
// like any other unlisted character.
std::string CwText(std::string_view call) {
  if (call.empty()) throw CwError("the call sign is empty");
  if (call.size() > MaxCallLength)
    throw CwError("the call sign is longer than " + std::to_string(MaxCallLength) + " characters");
  std::string text = "DE ";
  for (const char c : call) {
    if (!CodeOf(Upper(c)))
      throw CwError("the call sign holds " + Shown(c) +
                    ", which Morse does not send (letters, digits and / ? . , = -)");
    text += Upper(c);
  }
  return text;
}

std::vector<bool> CwKeying(std::string_view text) {
  std::vector<bool> keying;
  auto put = [&](bool down, int units) { keying.insert(keying.end(), units, down); };
  bool wordStarted = false;  // a character sent since the last space
  // Set only by a space that follows a character, so leading, repeated and trailing spaces add no
  // silence: "E E" keys 1 down, 7 up, 1 down, 9 units in all.
  bool spaceDue = false;
  for (const char raw : text) {
    if (raw == ' ') {
      spaceDue = wordStarted;
      continue;
    }
    const char* code = CodeOf(Upper(raw));
    if (!code) throw CwError("Morse does not send " + Shown(raw));
    // No gap goes before the first character, so the keying starts key-down; each later character
    // gets 7 units after a space, otherwise 3.
    if (!keying.empty()) put(false, spaceDue ? 7 : 3);
    spaceDue = false;
    wordStarted = true;
    for (const char* e = code; *e; ++e) {
      if (e != code) put(false, 1);
      put(true, *e == '-' ? 3 : 1);
    }
  }
  return keying;
}

std::vector<int16_t> CwSamples(std::string_view text, int wpm, double toneHz, int amplitude,
                               int rate) {
  if (wpm < MinCwWpm || wpm > MaxCwWpm)
    throw CwError("the Morse speed " + std::to_string(wpm) + " WPM is outside " +
                  std::to_string(MinCwWpm) + ".." + std::to_string(MaxCwWpm));
  // Written as a negated range so that a NaN tone also fails. The tone must also lie below half
  // the rate: at 8000 Hz it must be under 4000 Hz, even though MaxCwToneHz allows 5000.
  if (!(toneHz >= MinCwToneHz && toneHz <= MaxCwToneHz && toneHz < rate / 2.0))
    throw CwError("the Morse tone " + std::to_string(std::lround(toneHz)) + " Hz is outside " +
                  std::to_string(MinCwToneHz) + ".." + std::to_string(MaxCwToneHz) + " Hz");
  const std::vector<bool> keying = CwKeying(text);
  // At 20 WPM and 48000 Hz a dot is 0.06 s, or 2880 samples. It stays fractional so that each
  // run's ends are rounded separately.
  const double unit = 1.2 / wpm * rate;  // samples a dot
  const double edge = CwEdgeSeconds * rate;
  // Each element's edges are centred on its start and end, so it is at half
  // its amplitude for exactly its length: the sound begins and ends half an
  // edge early and late.
  const auto lead = static_cast<size_t>(std::llround(edge / 2));
  const auto total = static_cast<size_t>(std::llround(unit * static_cast<double>(keying.size())));
  std::vector<int16_t> out(total + 2 * lead, 0);
  const double step = 2 * std::numbers::pi * toneHz / rate;
  amplitude = std::clamp(amplitude, 0, 32767);
  // Each key-down run is one element, its ends on whole samples of the unit
  // grid, so the timing never drifts with the rounding.
  for (size_t u = 0; u < keying.size();) {
    if (!keying[u]) {
      ++u;
      continue;
    }
    size_t end = u;
    while (end < keying.size() && keying[end]) ++end;
    const auto from = static_cast<size_t>(std::llround(unit * static_cast<double>(u)));
    // Indices into out, which is shifted by lead, so the element spans its run plus half an edge
    // on each side; its half-amplitude points fall at from + lead and to - lead. A unit at
    // MaxCwWpm is 30 ms, wider than the 5 ms edge, so neighbouring elements never write the same
    // samples.
    const auto to = static_cast<size_t>(std::llround(unit * static_cast<double>(end))) + 2 * lead;
    const double length = static_cast<double>(to - from);
    for (size_t n = from; n < to; ++n) {
      const double k = static_cast<double>(n - from) + 0.5;
      // fromEdge is the distance to the nearer end. The raised cosine gives 0.5 at fromEdge = edge
      // / 2, which is the key's own time.
      const double fromEdge = std::min(k, length - k);
      const double envelope =
          fromEdge >= edge ? 1.0 : 0.5 - 0.5 * std::cos(std::numbers::pi * fromEdge / edge);
      // The tone's phase runs on across the gaps: one oscillator keyed.
      out[n] = static_cast<int16_t>(
          RoundHalfEven(amplitude * envelope * std::sin(step * static_cast<double>(n))));
    }
    u = end;
  }
  return out;
}

std::vector<int16_t> WithCwId(std::span<const int16_t> sound, const CwId& id, int centreHz,
                              int rate) {
  if (id.call.empty()) return {sound.begin(), sound.end()};
  int peak = 0;
  // int{s} makes -32768 count as 32768, which CwSamples then clamps to 32767.
  for (const int16_t s : sound) peak = std::max(peak, std::abs(int{s}));
  // A silent sound still gets an ID that can be heard.
  if (peak == 0) peak = 16384;
  const std::vector<int16_t> cw =
      CwSamples(CwText(id.call), id.wpm, id.toneHz.value_or(centreHz), peak, rate);
  const auto space =
      static_cast<size_t>(std::llround(7 * 1.2 / id.wpm * rate));  // a word's silence
  std::vector<int16_t> out;
  out.reserve(sound.size() + (cw.size() + space) * (id.first ? 2 : 1));
  if (id.first) {
    out.insert(out.end(), cw.begin(), cw.end());
    out.insert(out.end(), space, 0);
  }
  out.insert(out.end(), sound.begin(), sound.end());
  out.insert(out.end(), space, 0);
  out.insert(out.end(), cw.begin(), cw.end());
  return out;
}

}  // namespace tessaro::send
