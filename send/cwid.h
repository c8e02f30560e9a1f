// SPDX-License-Identifier: GPL-3.0-or-later
// The station's identification in Morse, sent with a picture: most licences
// want the call sign at the end of each transmission, and a picture on a
// waterfall alone identifies nobody.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tessaro::send {

inline constexpr int MinCwWpm = 5;
inline constexpr int MaxCwWpm = 40;
inline constexpr int DefaultCwWpm = 20;  // the most US rules allow for an automatic ID
inline constexpr int MinCwToneHz = 100;
inline constexpr int MaxCwToneHz = 5000;
inline constexpr double CwEdgeSeconds = 0.005;  // raised-cosine rise and fall: no key clicks
inline constexpr size_t MaxCallLength = 20;

// A call sign that cannot be sent; what() says which character.
class CwError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

struct CwId {
  std::string call;    // empty: no identification
  bool first = false;  // before the picture too, not only after it
  int wpm = DefaultCwWpm;
  std::optional<int> toneHz;  // nothing: the picture's centre frequency
};

// "DE N0CALL" for "n0call"; throws CwError for characters Morse lacks
// (letters, digits and / ? . , = - are sent) or a call over MaxCallLength.
std::string CwText(std::string_view call);

// The keying of a text at one unit a dot (the PARIS timing): true while the
// key is down. A dot is 1 unit, a dash 3; 1 unit between the elements of a
// character, 3 between characters, 7 between words. Throws CwError.
std::vector<bool> CwKeying(std::string_view text);

// Samples of the text keyed on a tone at `rate`: a dot lasts 1.2 / wpm s
// between its half-amplitude points, each element rises and falls along a
// raised cosine over CwEdgeSeconds centred on its ends (half an edge of
// sound before the first and after the last), its peak `amplitude`
// (0..32767). Throws CwError.
std::vector<int16_t> CwSamples(std::string_view text, int wpm, double toneHz, int amplitude,
                               int rate);

// The sound with the identification after it (and before it, for
// id.first), a word's silence between the two; the picture's samples are
// copied unchanged. The tone is id.toneHz or centreHz; the level is the
// picture's own peak, so the ID drives the transmitter no harder than the
// picture does. Nothing is added for an empty call. Throws CwError.
std::vector<int16_t> WithCwId(std::span<const int16_t> sound, const CwId& id, int centreHz,
                              int rate);

}  // namespace tessaro::send
