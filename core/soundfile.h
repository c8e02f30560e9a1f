// SPDX-License-Identifier: GPL-3.0-or-later
// Sound files beyond the classic WAV, through libsndfile: WAV of 16 or 24
// bits or 32-bit float, and FLAC, written as a stream of float frames.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

struct sf_private_tag;
struct soxr;

namespace tessaro {

enum class SoundFileType { Wav16, Wav24, WavFloat, Flac };

// "wav16", "wav24", "float", "flac".
std::optional<SoundFileType> SoundFileTypeNamed(const std::string& name);
const char* SoundFileTypeName(SoundFileType type);
// From the name's extension: .flac is FLAC, anything else 16-bit WAV.
SoundFileType SoundFileTypeOfPath(const std::string& path);

class SoundFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Writes interleaved float frames (-1..1) into an open, seekable file
// descriptor, which stays open. `frames` is how many will come: a WAV file
// past 4 GiB is written as RF64. Throws SoundFileError with libsndfile's
// reason.
class SoundFileWriter {
 public:
  SoundFileWriter(int fd, SoundFileType type, int32_t rate, int32_t channels, int64_t frames);
  ~SoundFileWriter();
  SoundFileWriter(const SoundFileWriter&) = delete;
  SoundFileWriter& operator=(const SoundFileWriter&) = delete;

  void Write(std::span<const float> frames);
  // Finishes the headers; the descriptor then holds the whole file.
  void Close();

 private:
  sf_private_tag* file_ = nullptr;
  int32_t channels_;
};

// Reads a sound file of any type libsndfile knows (WAV, FLAC, OGG, ...) as
// interleaved float frames.
class SoundFileReader {
 public:
  explicit SoundFileReader(const std::string& path);
  ~SoundFileReader();
  SoundFileReader(const SoundFileReader&) = delete;
  SoundFileReader& operator=(const SoundFileReader&) = delete;

  int32_t rate() const { return rate_; }
  int32_t channels() const { return channels_; }
  int64_t frames() const { return frames_; }
  // Up to out.size() / channels() frames; how many were read (0 at the end).
  int64_t Read(std::span<float> out);

 private:
  sf_private_tag* file_ = nullptr;
  int32_t rate_ = 0, channels_ = 0;
  int64_t frames_ = 0;
};

// A change of rate for a stream of interleaved float frames (libsoxr, high
// quality). Feed blocks in order, then Finish for the tail.
class Resampler {
 public:
  Resampler(int32_t from, int32_t to, int32_t channels);
  ~Resampler();
  Resampler(const Resampler&) = delete;
  Resampler& operator=(const Resampler&) = delete;

  // The frames that come out of `in`, into `out` (replaced).
  void Process(std::span<const float> in, std::vector<float>& out);
  void Finish(std::vector<float>& out);

 private:
  void Run(const float* in, size_t frames, std::vector<float>& out);
  struct soxr* soxr_ = nullptr;
  double ratio_;
  int32_t channels_;
};

}  // namespace tessaro
