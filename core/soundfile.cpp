// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/soundfile.h"

#include <sndfile.h>
#include <soxr.h>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace tessaro {

std::optional<SoundFileType> SoundFileTypeNamed(const std::string& name) {
  if (name == "wav16") return SoundFileType::Wav16;
  if (name == "wav24") return SoundFileType::Wav24;
  if (name == "float") return SoundFileType::WavFloat;
  if (name == "flac") return SoundFileType::Flac;
  return std::nullopt;
}

const char* SoundFileTypeName(SoundFileType type) {
  switch (type) {
    case SoundFileType::Wav16:
      return "wav16";
    case SoundFileType::Wav24:
      return "wav24";
    case SoundFileType::WavFloat:
      return "float";
    case SoundFileType::Flac:
      return "flac";
  }
  return "wav16";
}

SoundFileType SoundFileTypeOfPath(const std::string& path) {
  std::string tail = path.size() >= 5 ? path.substr(path.size() - 5) : path;
  std::transform(tail.begin(), tail.end(), tail.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return tail == ".flac" ? SoundFileType::Flac : SoundFileType::Wav16;
}

SoundFileWriter::SoundFileWriter(int fd, SoundFileType type, int32_t rate, int32_t channels,
                                 int64_t frames)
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
  file_ = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
  if (!file_) throw SoundFileError(sf_strerror(nullptr));
  // Frames at full scale become the largest sample, never a wrapped one.
  sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

SoundFileWriter::~SoundFileWriter() {
  if (file_) sf_close(file_);
}

void SoundFileWriter::Write(std::span<const float> frames) {
  const sf_count_t count = static_cast<sf_count_t>(frames.size() / channels_);
  if (sf_writef_float(file_, frames.data(), count) != count)
    throw SoundFileError(sf_strerror(file_));
}

void SoundFileWriter::Close() {
  if (!file_) return;
  sf_write_sync(file_);
  const int status = sf_close(file_);
  file_ = nullptr;
  if (status != 0) throw SoundFileError(sf_error_number(status));
}

SoundFileReader::SoundFileReader(const std::string& path) {
  SF_INFO info{};
  file_ = sf_open(path.c_str(), SFM_READ, &info);
  if (!file_) throw SoundFileError(path + ": " + sf_strerror(nullptr));
  rate_ = info.samplerate;
  channels_ = info.channels;
  frames_ = info.frames;
}

SoundFileReader::~SoundFileReader() {
  if (file_) sf_close(file_);
}

int64_t SoundFileReader::Read(std::span<float> out) {
  const sf_count_t got =
      sf_readf_float(file_, out.data(), static_cast<sf_count_t>(out.size() / channels_));
  if (got < 0 || (got == 0 && sf_error(file_) != SF_ERR_NO_ERROR))
    throw SoundFileError(sf_strerror(file_));
  return got;
}

Resampler::Resampler(int32_t from, int32_t to, int32_t channels)
    : ratio_(static_cast<double>(to) / from), channels_(channels) {
  soxr_error_t error = nullptr;
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  soxr_ = soxr_create(from, to, static_cast<unsigned>(channels), &error, &io, &quality, nullptr);
  if (error) throw SoundFileError(std::string("resampling: ") + error);
}

Resampler::~Resampler() {
  if (soxr_) soxr_delete(soxr_);
}

void Resampler::Run(const float* in, size_t frames, std::vector<float>& out) {
  out.clear();
  size_t done = 0;
  do {
    const size_t room = static_cast<size_t>(std::ceil(frames * ratio_)) + 1024;
    const size_t at = out.size();
    out.resize(at + room * channels_);
    size_t used = 0, made = 0;
    soxr_error_t error = soxr_process(soxr_, in ? in + done * channels_ : nullptr,
                                      in ? frames - done : 0, &used, out.data() + at, room, &made);
    if (error) throw SoundFileError(std::string("resampling: ") + error);
    out.resize(at + made * channels_);
    done += used;
    // The tail comes out until a call makes nothing more.
    if (!in && made == 0) break;
    if (in && done >= frames) break;
  } while (true);
}

void Resampler::Process(std::span<const float> in, std::vector<float>& out) {
  Run(in.data(), in.size() / channels_, out);
}

void Resampler::Finish(std::vector<float>& out) {
  Run(nullptr, 0, out);
}

}  // namespace tessaro
