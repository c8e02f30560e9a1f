// SPDX-License-Identifier: GPL-3.0-or-later
#include "waterfall/recording.h"

#include <algorithm>
#include <cmath>
#include <span>

namespace tessaro::waterfall {

std::vector<float> ReadMixed(Recording& recording, double from, double seconds) {
  // `from` seconds rounded to a frame and held within the recording: 2.5 s at 44100 Hz is frame
  // 110250, and a start past the end gives frames(), so the count below is 0.
  const int64_t first =
      std::clamp<int64_t>(std::llround(from * recording.rate()), 0, recording.frames());
  int64_t count = recording.frames() - first;
  // A negative `seconds` keeps all up to the end; otherwise the shorter of the two.
  if (seconds >= 0)
    count = std::min(count, static_cast<int64_t>(std::llround(seconds * recording.rate())));
  recording.Seek(first);
  const int ch = recording.channels();
  std::vector<float> mixed(static_cast<size_t>(count));
  if (ch == 1) {
    // Nothing to mix: straight into place, in blocks the reader's own
    // buffer for them keeps in the cache.
    int64_t at = 0;
    while (at < count) {
      const int64_t got = recording.Read(std::span(mixed).subspan(
          static_cast<size_t>(at), static_cast<size_t>(std::min<int64_t>(count - at, 1 << 15))));
      // A read that yields nothing ends the loop early; the vector is then cut to what arrived.
      if (got == 0) break;
      at += got;
    }
    mixed.resize(static_cast<size_t>(at));
    return mixed;
  }
  std::vector<float> block(static_cast<size_t>(4096) * ch);
  int64_t at = 0;
  while (at < count) {
    const int64_t want = std::min<int64_t>(4096, count - at);
    // `got` is counted in frames, each `ch` interleaved values of `block`.
    const int64_t got = recording.Read(std::span(block).first(static_cast<size_t>(want * ch)));
    if (got == 0) break;
    for (int64_t i = 0; i < got; ++i) {
      float sum = 0;
      for (int c = 0; c < ch; ++c) sum += block[i * ch + c];
      // The channels' mean: stereo 0.2 and 0.6 give 0.4.
      mixed[at + i] = sum / ch;
    }
    at += got;
  }
  mixed.resize(static_cast<size_t>(at));
  return mixed;
}

}  // namespace tessaro::waterfall
