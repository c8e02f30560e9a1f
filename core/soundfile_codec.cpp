// SPDX-License-Identifier: GPL-3.0-or-later
// The sound-file module: reading and writing through libsndfile, changes of
// rate through libsoxr (which measured better than libsamplerate:
// bench/resample_bench.cpp).
#include <sndfile.h>
#include <soxr.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/soundfile_module.h"

namespace tessaro {
namespace {

struct CloseSoundFile {
  // Lets a SoundFile close its SNDFILE when it goes out of scope.
  void operator()(SNDFILE* file) const { sf_close(file); }
};
using SoundFile = std::unique_ptr<SNDFILE, CloseSoundFile>;

class SndfileWriter final : public SoundFileWriter::Link {
 public:
  SndfileWriter(int fd, SoundFileType type, int32_t rate, int32_t channels, int64_t frames)
      : channels_(channels) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    switch (type) {
      case SoundFileType::Wav16:
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        break;
      case SoundFileType::Wav24:
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
        break;
      case SoundFileType::WavFloat:
        info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        break;
      case SoundFileType::Flac:
        info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
        break;
    }
    // WAV's sizes end at 4 GiB (an hour of 96 kHz float stereo is more):
    // past that, RF64.
    const int64_t bytes = frames * channels *
                          (type == SoundFileType::Wav16   ? 2
                           : type == SoundFileType::Wav24 ? 3
                                                          : 4);
    if (type != SoundFileType::Flac && bytes > 0xFFFFFFFFLL - 1024)
      info.format = (info.format & ~SF_FORMAT_TYPEMASK) | SF_FORMAT_RF64;
    // SF_FALSE leaves the descriptor open after sf_close, as the caller keeps it.
    file_.reset(sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE));
    // With no file, sf_strerror(nullptr) reports the failed open.
    if (file_ == nullptr) Fail(sf_strerror(nullptr));
    // Frames at full scale become the largest sample, never a wrapped one.
    sf_command(file_.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);
  }

  void Write(std::span<const float> frames) override {
    // Counts whole frames; a trailing partial frame is not written.
    const sf_count_t count = static_cast<sf_count_t>(frames.size() / channels_);
    if (sf_writef_float(file_.get(), frames.data(), count) != count) Fail(sf_strerror(file_.get()));
  }

  void Close() override {
    // A second Close does nothing: release() has emptied file_, and the destructor will not close
    // it again even when Fail throws.
    if (file_ == nullptr) return;
    sf_write_sync(file_.get());
    const int status = sf_close(file_.release());
    if (status != 0) Fail(sf_error_number(status));
  }

 private:
  [[noreturn]] static void Fail(const char* why) {
    throw SoundFileError(std::string("cannot write the sound file: ") + why);
  }
  SoundFile file_;
  int32_t channels_;
};

class SndfileReader final : public SoundFileReader::Link {
 public:
  explicit SndfileReader(const std::string& path) : path_(path) {
    SF_INFO info{};
    file_.reset(sf_open(path.c_str(), SFM_READ, &info));
    if (file_ == nullptr) {
      // libsndfile's own words for these are "System error : No such file
      // or directory." and, for a folder, "Format not recognised.".
      std::error_code ec;
      // The error_code forms never throw; when exists itself fails, ec is set and libsndfile's
      // message is used instead.
      if (std::filesystem::is_directory(path, ec)) Fail("it is a folder");
      if (!std::filesystem::exists(path, ec) && !ec) Fail("there is no such file");
      Fail(sf_strerror(nullptr));
    }
    // Rate and channels above 0 are what the Link promises, and Read divides by channels.
    if (info.samplerate <= 0 || info.channels <= 0 || info.frames < 0)
      Fail("it has no rate or channels");
    rate = info.samplerate;
    channels = info.channels;
    // The count as libsndfile reports it; SoundFileReader::Seek clamps to it.
    frames = info.frames;
    // Integer samples come as -1..1 whatever their width; float ones as they
    // are, which a clipped recording may take past 1.
    sf_command(file_.get(), SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
  }

  void Seek(int64_t frame) override {
    if (sf_seek(file_.get(), frame, SEEK_SET) < 0) Fail(sf_strerror(file_.get()));
  }

  int64_t Read(std::span<float> out) override {
    const sf_count_t want = static_cast<sf_count_t>(out.size() / channels);
    const sf_count_t got = sf_readf_float(file_.get(), out.data(), want);
    // Fewer frames than asked with no error set is the end of the file, not a failure.
    if (got < 0 || (got < want && sf_error(file_.get()) != SF_ERR_NO_ERROR))
      Fail(sf_strerror(file_.get()));
    return got;
  }

 private:
  [[noreturn]] void Fail(const char* why) const {
    throw SoundFileError("cannot read the sound file " + path_ + ": " + why);
  }
  std::string path_;
  // Closed by its own destructor, also when the constructor throws.
  SoundFile file_;
};

class SoxrResampler final : public Resampler::Link {
 public:
  SoxrResampler(int32_t from, int32_t to, int32_t channels)
      : from_(from), to_(to), ratio_(static_cast<double>(to) / from), channels_(channels) {
    soxr_error_t error = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    soxr_ = soxr_create(from, to, static_cast<unsigned>(channels), &error, &io, &quality, nullptr);
    if (error) Fail(error);
  }

  ~SoxrResampler() override {
    if (soxr_) soxr_delete(soxr_);
  }

  void Process(std::span<const float> in, std::vector<float>& out) override {
    Run(in.data(), in.size() / channels_, out);
  }

  void Finish(std::vector<float>& out) override { Run(nullptr, 0, out); }

 private:
  void Run(const float* in, size_t frames, std::vector<float>& out) {
    // out is replaced: each call hands back only the frames that call made.
    out.clear();
    size_t done = 0;
    do {
      // Room in output frames for one pass: 1000 frames from 44100 to 48000 Hz give ceil(1088.4) +
      // 1024 = 2113.
      const size_t room = static_cast<size_t>(std::ceil(frames * ratio_)) + 1024;
      const size_t at = out.size();
      out.resize(at + room * channels_);
      size_t used = 0, made = 0;
      soxr_error_t error =
          soxr_process(soxr_, in ? in + done * channels_ : nullptr, in ? frames - done : 0, &used,
                       out.data() + at, room, &made);
      if (error) Fail(error);
      // out is cut back to the frames soxr made, so the passes append one after another.
      out.resize(at + made * channels_);
      done += used;
      // The tail comes out until a call makes nothing more.
      if (!in && made == 0) break;
      // With input, passes repeat until soxr has taken every frame.
      if (in && done >= frames) break;
    } while (true);
  }

  [[noreturn]] void Fail(const char* why) const {
    throw SoundFileError("cannot resample from " + std::to_string(from_) + " to " +
                         std::to_string(to_) + " Hz: " + why);
  }
  soxr_t soxr_ = nullptr;
  int32_t from_, to_;
  double ratio_;
  int32_t channels_;
};

std::unique_ptr<SoundFileReader::Link> OpenReader(const std::string& path) {
  return std::make_unique<SndfileReader>(path);
}

std::unique_ptr<SoundFileWriter::Link> OpenWriter(int fd, SoundFileType type, int32_t rate,
                                                  int32_t channels, int64_t frames) {
  return std::make_unique<SndfileWriter>(fd, type, rate, channels, frames);
}

std::unique_ptr<Resampler::Link> OpenResampler(int32_t from, int32_t to, int32_t channels) {
  return std::make_unique<SoxrResampler>(from, to, channels);
}

}  // namespace
}  // namespace tessaro

TESSARO_MODULE_TABLE(tessaro::SoundFileModuleCalls, .openReader = tessaro::OpenReader,
                     .openWriter = tessaro::OpenWriter, .openResampler = tessaro::OpenResampler)
