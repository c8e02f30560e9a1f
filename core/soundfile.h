// SPDX-License-Identifier: GPL-3.0-or-later
// Sound files beyond the classic WAV (core/wavcodec writes and reads that
// one), and changes of rate. libsndfile, libsoxr and the codecs they bring
// take about a millisecond to map, so they live in the sound-file module
// (core/soundfile_module.h), loaded on the first reader, writer or
// resampler: a run that makes the classic WAV never maps them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace tessaro {

enum class SoundFileType { Wav16, Wav24, WavFloat, Flac };

// "wav16", "wav24", "float", "flac".
std::optional<SoundFileType> SoundFileTypeNamed(const std::string& name);
const char* SoundFileTypeName(SoundFileType type);
// From the name's extension: .flac is FLAC, anything else 16-bit WAV.
SoundFileType SoundFileTypeOfPath(const std::string& path);

// What every reader, writer and resampler throws: "cannot read the sound
// file PATH: why", "cannot write the sound file: why", "cannot resample
// from A to B Hz: why", or the module's own "Cannot load ..." when it
// cannot be loaded.
class SoundFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Loads the sound-file module now, so a run that will need it can say it
// cannot before it opens its output. Throws SoundFileError.
void LoadSoundFileModule();

// Writes interleaved float frames (-1..1) into an open, seekable file
// descriptor, which stays open. `frames` is how many will come: a WAV file
// past 4 GiB is written as RF64. Full scale is clipped, never wrapped.
class SoundFileWriter {
 public:
  SoundFileWriter(int fd, SoundFileType type, int32_t rate, int32_t channels, int64_t frames);
  ~SoundFileWriter();
  SoundFileWriter(const SoundFileWriter&) = delete;
  SoundFileWriter& operator=(const SoundFileWriter&) = delete;

  void Write(std::span<const float> frames);
  // Finishes the headers; the descriptor then holds the whole file.
  void Close();

  // The module's side.
  class Link {
   public:
    virtual ~Link() = default;
    virtual void Write(std::span<const float> frames) = 0;
    virtual void Close() = 0;
  };

 private:
  std::unique_ptr<Link> link_;
};

// Reads a sound file of any type libsndfile knows (WAV of any rate, 8..32
// bits and float, FLAC, OGG, ...) block by block as interleaved float
// frames, integer samples scaled to -1..1, so a long one never has to fit
// in memory. A plain 16-bit WAV (ours) is read without the module, to the
// same values.
class SoundFileReader {
 public:
  explicit SoundFileReader(const std::string& path);
  ~SoundFileReader();
  SoundFileReader(const SoundFileReader&) = delete;
  SoundFileReader& operator=(const SoundFileReader&) = delete;

  int32_t rate() const { return link_->rate; }
  int32_t channels() const { return link_->channels; }
  int64_t frames() const { return link_->frames; }
  double seconds() const { return static_cast<double>(frames()) / rate(); }

  // Moves to frame `frame` (clamped to 0..frames()).
  void Seek(int64_t frame);
  // Up to out.size() / channels() frames; how many were read (0 at the end).
  int64_t Read(std::span<float> out) { return link_->Read(out); }

  // The module's side; rate and channels are above 0.
  class Link {
   public:
    virtual ~Link() = default;
    virtual void Seek(int64_t frame) = 0;
    virtual int64_t Read(std::span<float> out) = 0;
    int32_t rate = 0, channels = 0;
    int64_t frames = 0;
  };

 private:
  std::unique_ptr<Link> link_;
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
  void Process(std::span<const float> in, std::vector<float>& out) { link_->Process(in, out); }
  void Finish(std::vector<float>& out) { link_->Finish(out); }

  // The module's side.
  class Link {
   public:
    virtual ~Link() = default;
    virtual void Process(std::span<const float> in, std::vector<float>& out) = 0;
    virtual void Finish(std::vector<float>& out) = 0;
  };

 private:
  std::unique_ptr<Link> link_;
};

}  // namespace tessaro
