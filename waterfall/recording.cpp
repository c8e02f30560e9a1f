// SPDX-License-Identifier: GPL-3.0-or-later
#include "waterfall/recording.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace tessaro::waterfall {

Recording::Recording(const std::string& path) : path_(path) {
  SF_INFO info{};
  file_ = sf_open(path.c_str(), SFM_READ, &info);
  if (file_ == nullptr)
    throw std::runtime_error("cannot read the recording " + path + ": " + sf_strerror(nullptr));
  if (info.samplerate <= 0 || info.channels <= 0 || info.frames < 0) {
    sf_close(file_);
    throw std::runtime_error("cannot read the recording " + path + ": it has no rate or channels");
  }
  rate_ = info.samplerate;
  channels_ = info.channels;
  frames_ = info.frames;
  // Integer samples come as -1..1 whatever their width; float ones as they
  // are, which a clipped recording may take past 1.
  sf_command(file_, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
}

Recording::~Recording() {
  if (file_ != nullptr) sf_close(file_);
}

void Recording::Seek(int64_t frame) {
  frame = std::clamp<int64_t>(frame, 0, frames_);
  if (sf_seek(file_, frame, SEEK_SET) < 0)
    throw std::runtime_error("cannot read the recording " + path_ + ": " + sf_strerror(file_));
}

int64_t Recording::Read(std::span<float> out) {
  const sf_count_t want = static_cast<sf_count_t>(out.size() / channels_);
  const sf_count_t got = sf_readf_float(file_, out.data(), want);
  if (got < want && sf_error(file_) != SF_ERR_NO_ERROR)
    throw std::runtime_error("cannot read the recording " + path_ + ": " + sf_strerror(file_));
  return got;
}

std::vector<float> ReadMixed(Recording& recording, double from, double seconds) {
  const int64_t first =
      std::clamp<int64_t>(std::llround(from * recording.rate()), 0, recording.frames());
  int64_t count = recording.frames() - first;
  if (seconds >= 0)
    count = std::min(count, static_cast<int64_t>(std::llround(seconds * recording.rate())));
  recording.Seek(first);
  const int ch = recording.channels();
  std::vector<float> mixed(static_cast<size_t>(count));
  std::vector<float> block(static_cast<size_t>(4096) * ch);
  int64_t at = 0;
  while (at < count) {
    const int64_t want = std::min<int64_t>(4096, count - at);
    const int64_t got = recording.Read(std::span(block).first(static_cast<size_t>(want * ch)));
    if (got == 0) break;
    for (int64_t i = 0; i < got; ++i) {
      float sum = 0;
      for (int c = 0; c < ch; ++c) sum += block[i * ch + c];
      mixed[at + i] = sum / ch;
    }
    at += got;
  }
  mixed.resize(static_cast<size_t>(at));
  return mixed;
}

}  // namespace tessaro::waterfall
