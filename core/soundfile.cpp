// SPDX-License-Identifier: GPL-3.0-or-later
// The sound files as the program calls them: through the sound-file module,
// loaded on first use.
#include "core/soundfile.h"

#include <algorithm>
#include <cctype>

#include "core/soundfile_module.h"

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

void LoadSoundFileModule() {
  std::string error;
  if (LoadModuleTable<SoundFileModuleCalls>(SoundFileModule, error) == nullptr)
    throw SoundFileError(error);
}

SoundFileWriter::SoundFileWriter(int fd, SoundFileType type, int32_t rate, int32_t channels,
                                 int64_t frames)
    : link_(ModuleCall<SoundFileError>(SoundFileModule, &SoundFileModuleCalls::openWriter)(
          fd, type, rate, channels, frames)) {}

SoundFileWriter::~SoundFileWriter() = default;

void SoundFileWriter::Write(std::span<const float> frames) {
  link_->Write(frames);
}

void SoundFileWriter::Close() {
  link_->Close();
}

SoundFileReader::SoundFileReader(const std::string& path)
    : link_(ModuleCall<SoundFileError>(SoundFileModule, &SoundFileModuleCalls::openReader)(path)) {}

SoundFileReader::~SoundFileReader() = default;

void SoundFileReader::Seek(int64_t frame) {
  link_->Seek(std::clamp<int64_t>(frame, 0, frames()));
}

Resampler::Resampler(int32_t from, int32_t to, int32_t channels)
    : link_(ModuleCall<SoundFileError>(SoundFileModule, &SoundFileModuleCalls::openResampler)(
          from, to, channels)) {}

Resampler::~Resampler() = default;

}  // namespace tessaro
