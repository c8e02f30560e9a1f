// SPDX-License-Identifier: GPL-3.0-or-later
// The sound files as the program calls them: through the sound-file module,
// loaded on first use.
#include "core/soundfile.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "core/fd.h"
#include "core/soundfile_module.h"
#include "core/wavcodec.h"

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
  // The switch covers every enumerator; this return is reached only by a value outside them.
  return "wav16";
}

SoundFileType SoundFileTypeOfPath(const std::string& path) {
  // The last five characters, lowercased, so "song.FLAC" is FLAC; a shorter name is compared whole
  // and so is always Wav16.
  std::string tail = path.size() >= 5 ? path.substr(path.size() - 5) : path;
  std::transform(tail.begin(), tail.end(), tail.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return tail == ".flac" ? SoundFileType::Flac : SoundFileType::Wav16;
}

void LoadSoundFileModule() {
  std::string error;
  // LoadModuleTable returns nullptr on failure and puts its reason in `error`.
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

namespace {

// Our own kind of sound, the plain 16-bit WAV, read here: mapping the
// module's libraries takes longer than reading a minute of it. Its samples
// come as the module gives them, each over 32768.
class PlainWaveReader final : public SoundFileReader::Link {
 public:
  PlainWaveReader(UniqueFd fd, const WaveLayout& layout, const std::string& path)
      : fd_(std::move(fd)), dataAt_(layout.dataAt), path_(path) {
    rate = layout.format.rate;
    channels = layout.format.channels;
    frames = layout.frames;
  }

  void Seek(int64_t frame) override { at_ = frame; }

  int64_t Read(std::span<float> out) override {
    const int64_t want =
        std::min<int64_t>(static_cast<int64_t>(out.size()) / channels, frames - at_);
    if (want <= 0) return 0;
    const size_t count = static_cast<size_t>(want * channels);
    raw_.resize(count);
    errno = 0;
    // Byte offset of frame at_: with the data at 44, stereo and at_ 1000, 44 + 1000 * 2 * 2 =
    // 4044. A false return with errno still 0 means the file ends early.
    if (!ReadAllAt(fd_.get(), raw_.data(), count * 2,
                   static_cast<off_t>(dataAt_ + static_cast<uint64_t>(at_) * channels * 2)))
      throw SoundFileError("cannot read the sound file " + path_ + ": " +
                           (errno != 0 ? std::strerror(errno) : "it is cut short"));
    // WAV samples are little-endian, so their bytes are swapped only on a big-endian host.
    if constexpr (std::endian::native != std::endian::little)
      for (int16_t& v : raw_)
        v = static_cast<int16_t>(static_cast<uint16_t>(v) >> 8 | static_cast<uint16_t>(v) << 8);
    // Dividing by 32768 maps -32768 to exactly -1 and 32767 to just under 1.
    for (size_t i = 0; i < count; ++i) out[i] = raw_[i] * (1.0f / 32768);
    at_ += want;
    return want;
  }

 private:
  UniqueFd fd_;
  uint64_t dataAt_;
  std::string path_;
  int64_t at_ = 0;
  std::vector<int16_t> raw_;
};

// The plain WAV's reader, or nothing: anything else (and any doubt) goes
// to the module.
std::unique_ptr<SoundFileReader::Link> OpenPlainWave(const std::string& path) {
  // Never wait on a FIFO or a device: open without blocking, then look.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  // Anything that cannot be opened or is not a regular file goes to the module, which gives the
  // error.
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  const auto layout = PlainWaveLayout(fd.get(), static_cast<uint64_t>(st.st_size));
  // A file PlainWaveLayout gives no layout for is likewise left to the module.
  if (!layout) return nullptr;
  return std::make_unique<PlainWaveReader>(std::move(fd), *layout, path);
}

}  // namespace

SoundFileReader::SoundFileReader(const std::string& path) : link_(OpenPlainWave(path)) {
  // The module is loaded only when the plain reader declined the file.
  if (!link_)
    link_ = ModuleCall<SoundFileError>(SoundFileModule, &SoundFileModuleCalls::openReader)(path);
}

SoundFileReader::~SoundFileReader() = default;

void SoundFileReader::Seek(int64_t frame) {
  // Clamped here, so no link sees a frame below 0 or past the end; PlainWaveReader stores it
  // unchecked.
  link_->Seek(std::clamp<int64_t>(frame, 0, frames()));
}

Resampler::Resampler(int32_t from, int32_t to, int32_t channels)
    : link_(ModuleCall<SoundFileError>(SoundFileModule, &SoundFileModuleCalls::openResampler)(
          from, to, channels)) {}

Resampler::~Resampler() = default;

}  // namespace tessaro
