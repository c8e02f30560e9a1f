// SPDX-License-Identifier: GPL-3.0-or-later
// Reads Morse back from samples, as an ear would: the tone's mean amplitude
// in a short window, key down above half the loudest, each run measured against
// the dot length of the speed expected. What it cannot read comes out as
// '#', so a wrong timing shows in the text.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace tessaro::test {

struct MorseHeard {
  std::string text;
  std::vector<int> ons, offs;  // key-down and key-up runs, in samples, in order
};

inline MorseHeard ReadMorse(std::span<const int16_t> samples, double toneHz, int wpm, int rate) {
  static const std::map<std::string, char> codes = {
      {".-", 'A'},    {"-...", 'B'},   {"-.-.", 'C'},   {"-..", 'D'},    {".", 'E'},
      {"..-.", 'F'},  {"--.", 'G'},    {"....", 'H'},   {"..", 'I'},     {".---", 'J'},
      {"-.-", 'K'},   {".-..", 'L'},   {"--", 'M'},     {"-.", 'N'},     {"---", 'O'},
      {".--.", 'P'},  {"--.-", 'Q'},   {".-.", 'R'},    {"...", 'S'},    {"-", 'T'},
      {"..-", 'U'},   {"...-", 'V'},   {".--", 'W'},    {"-..-", 'X'},   {"-.--", 'Y'},
      {"--..", 'Z'},  {"-----", '0'},  {".----", '1'},  {"..---", '2'},  {"...--", '3'},
      {"....-", '4'}, {".....", '5'},  {"-....", '6'},  {"--...", '7'},  {"---..", '8'},
      {"----.", '9'}, {"-..-.", '/'},  {"..--..", '?'}, {".-.-.-", '.'}, {"--..--", ','},
      {"-...-", '='}, {"-....-", '-'},
  };
  // The mean amplitude over six periods of the tone, centred on each sample:
  // a rising edge shaped alike on both sides of its middle crosses half there.
  const int half = std::max(8, static_cast<int>(3 * rate / toneHz));
  const auto n = static_cast<int>(samples.size());
  std::vector<double> prefix(samples.size() + 1, 0);
  for (int i = 0; i < n; ++i) prefix[i + 1] = prefix[i] + std::abs(double(samples[i]));
  std::vector<double> level(samples.size());
  double loudest = 0;
  for (int i = 0; i < n; ++i) {
    const int a = std::max(0, i - half), b = std::min(n, i + half);
    level[i] = (prefix[b] - prefix[a]) / (b - a);
    loudest = std::max(loudest, level[i]);
  }
  MorseHeard heard;
  if (loudest == 0) return heard;
  const double unit = 1.2 / wpm * rate;
  // The ripple left in the mean flickers across the threshold for a sample
  // or two: such slivers belong to the run around them.
  std::vector<std::pair<bool, int>> runs;
  for (int i = 0; i < n; ++i) {
    const bool down = level[i] > loudest / 2;
    if (runs.empty() || runs.back().first != down)
      runs.emplace_back(down, 1);
    else
      ++runs.back().second;
  }
  std::vector<std::pair<bool, int>> merged;
  for (const auto& run : runs) {
    if (!merged.empty() && (merged.back().first == run.first || run.second < unit / 8))
      merged.back().second += run.second;
    else
      merged.push_back(run);
  }
  runs = merged;
  std::string code;
  auto endCharacter = [&] {
    if (code.empty()) return;
    const auto it = codes.find(code);
    heard.text += it == codes.end() ? '#' : it->second;
    code.clear();
  };
  bool begun = false;
  for (size_t r = 0; r < runs.size(); ++r) {
    const auto [down, length] = runs[r];
    const double units = length / unit;
    if (down) {
      heard.ons.push_back(length);
      begun = true;
      code += units < 2 ? '.' : units < 4.5 ? '-' : '#';
    } else if (begun && r + 1 < runs.size()) {
      heard.offs.push_back(length);
      if (units >= 5) {
        endCharacter();
        heard.text += ' ';
      } else if (units >= 2) {
        endCharacter();
      }
    }
  }
  endCharacter();
  return heard;
}

}  // namespace tessaro::test
