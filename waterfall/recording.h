// SPDX-License-Identifier: GPL-3.0-or-later
// A recording read through libsndfile (WAV of any rate, 8..32-bit and
// float, FLAC, OGG and the rest it knows), block by block, so a long one
// never has to fit in memory.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

typedef struct sf_private_tag SNDFILE;

namespace tessaro::waterfall {

class Recording {
 public:
  // Throws std::runtime_error naming the file and libsndfile's reason.
  explicit Recording(const std::string& path);
  ~Recording();
  Recording(const Recording&) = delete;
  Recording& operator=(const Recording&) = delete;

  int rate() const { return rate_; }
  int channels() const { return channels_; }
  int64_t frames() const { return frames_; }
  double seconds() const { return static_cast<double>(frames_) / rate_; }

  // Moves to frame `frame` (clamped to the end).
  void Seek(int64_t frame);
  // Up to out.size() / channels() frames, interleaved, as floats in -1..1;
  // the number of frames read, 0 at the end. Throws on a read error.
  int64_t Read(std::span<float> out);

 private:
  std::string path_;
  SNDFILE* file_ = nullptr;
  int rate_ = 0;
  int channels_ = 0;
  int64_t frames_ = 0;
};

// A whole recording, its channels mixed to one, from `from` seconds for
// `seconds` seconds (all of it when negative). For the recovery of a
// picture, whose sounds are at most a minute or so.
std::vector<float> ReadMixed(Recording& recording, double from = 0, double seconds = -1);

}  // namespace tessaro::waterfall
