// SPDX-License-Identifier: GPL-3.0-or-later
// Recordings the analysis tests read: written with libsndfile in the
// formats a user brings, in a folder removed afterwards.
#pragma once

#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tessaro::test {

// A temporary folder named after the test and the process id, made on construction and removed
// with all its contents on destruction.
class ScratchDir {
 public:
  // The process id keeps test processes that run at once with the same name apart.
  explicit ScratchDir(const std::string& name)
      : path_(std::filesystem::temp_directory_path() /
              ("tessaro-" + name + "-" + std::to_string(getpid()))) {
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  // Gives the full path of a file inside the folder, as a string.
  std::string operator/(const std::string& file) const { return (path_ / file).string(); }

 private:
  std::filesystem::path path_;
};

// `frames` frames of `channels` channels, sample(frame, channel) in -1..1.
inline void WriteRecording(const std::string& path, int format, int rate, int channels,
                           int64_t frames, const std::function<double(int64_t, int)>& sample) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (f == nullptr) throw std::runtime_error(path + ": " + sf_strerror(nullptr));
  // One interleaved block of 4096 frames, reused for every write.
  std::vector<float> block(static_cast<size_t>(4096) * channels);
  for (int64_t at = 0; at < frames; at += 4096) {
    // The last block may be shorter: 10000 frames are written as 4096, 4096 and 1808.
    const int64_t n = std::min<int64_t>(4096, frames - at);
    for (int64_t i = 0; i < n; ++i)
      for (int c = 0; c < channels; ++c)
        block[i * channels + c] = static_cast<float>(sample(at + i, c));
    sf_writef_float(f, block.data(), n);
  }
  sf_close(f);
}

// A sine of hz hertz sampled at the given frame, with phase zero at frame 0.
inline double Sine(double hz, int64_t frame, int rate) {
  return std::sin(2 * M_PI * hz * static_cast<double>(frame) / rate);
}

}  // namespace tessaro::test
