// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/facility.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>

#include "core/fd.h"
#include "core/text.h"
#include "picture/fit.h"
#include "picture/limits.h"
#include "picture/plugins.h"
#include "picture/readers/readers.h"

namespace tessaro {

namespace {

constexpr size_t ReadBlock = size_t{1} << 20;

std::string SystemMessage(const char* format, const std::string& path, int error) {
  std::string text = format;
  text.replace(text.find("%s"), 2, path);
  text.replace(text.find("%s"), 2, std::strerror(error));
  return text;
}

PictureError Unreadable(const std::string& message) {
  return PictureError(message, PictureError::Kind::Unreadable);
}

// The file opened for reading, and what fstat says of it.
struct OpenedFile {
  UniqueFd fd;
  struct stat st {};
};

PictureError TooLarge(const std::string& path) {
  return PictureError("File too large: \"" + path + "\" (the limit is " +
                          std::to_string(MaxFileBytes >> 20) + " MiB)",
                      PictureError::Kind::OverLimit);
}

// A picture is a regular file: a device (a link to /dev/zero, a serial
// line whose opening would raise its control lines), a pipe or a socket
// is refused by its kind, before it is opened and again once it is.
void RefuseUnlessRegular(const std::string& path, const struct stat& st) {
  if (S_ISREG(st.st_mode)) return;
  if (S_ISDIR(st.st_mode))
    throw Unreadable(SystemMessage("Error opening \"%s\" - %s", path, EISDIR));
  const char* kind = S_ISCHR(st.st_mode)    ? "a device"
                     : S_ISBLK(st.st_mode)  ? "a disk device"
                     : S_ISFIFO(st.st_mode) ? "a pipe"
                     : S_ISSOCK(st.st_mode) ? "a socket"
                                            : "not a regular file";
  throw Unreadable("Error opening \"" + path + "\" - it is " + kind + ", not a picture file");
}

void RefuseUnlessRegular(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) RefuseUnlessRegular(path, st);
}

OpenedFile OpenForReading(const std::string& path) {
  RefuseUnlessRegular(path);
  // Non-blocking open so a file swapped for a named pipe cannot hang the
  // program before its kind is known; cleared again for the reads.
  OpenedFile file{UniqueFd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY))};
  const int fd = file.fd.get();
  if (fd < 0) throw Unreadable(SystemMessage("Error opening \"%s\" - %s", path, errno));
  if (fstat(fd, &file.st) != 0)
    throw Unreadable(SystemMessage("Error opening \"%s\" - %s", path, errno));
  RefuseUnlessRegular(path, file.st);
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  if (S_ISREG(file.st.st_mode) && file.st.st_size > MaxFileBytes) throw TooLarge(path);
  return file;
}

std::vector<uint8_t> ReadAll(const OpenedFile& file, const std::string& path) {
  const int fd = file.fd.get();
  const struct stat& st = file.st;

  // What a regular file says it holds is read into one buffer of that size.
  // Whatever comes past it (a file still growing) goes
  // into blocks of its own, joined at the end: a buffer doubling at the cap
  // would take twice the cap before the refusal.
  const bool regular = S_ISREG(st.st_mode);
  const size_t expected = regular ? static_cast<size_t>(st.st_size) : 0;
  constexpr size_t Probe = 4096;  // a read past the expected end, to see it is the end
  // Reads up to `size` bytes at `out`; 0 at the end of the file.
  auto readSome = [&](uint8_t* out, size_t size) {
    for (;;) {
      const ssize_t got = read(fd, out, size);
      if (got >= 0) return static_cast<size_t>(got);
      if (errno != EINTR) throw Unreadable(SystemMessage("Error reading \"%s\" - %s", path, errno));
    }
  };
  std::vector<uint8_t> data(expected);
  size_t have = 0;
  while (have < expected) {
    const size_t got = readSome(data.data() + have, std::min(ReadBlock, expected - have));
    if (got == 0) break;
    have += got;
  }
  if (have < expected) {
    data.resize(have);  // it shrank while read
    return data;
  }
  std::vector<std::vector<uint8_t>> more;
  int64_t total = static_cast<int64_t>(have);
  for (bool end = false; !end;) {
    // Each block filled before the next (a pipe gives 64 KiB at a time).
    std::vector<uint8_t> block(regular && more.empty() ? Probe : ReadBlock);
    size_t filled = 0;
    while (filled < block.size() && !end) {
      const size_t got = readSome(block.data() + filled, block.size() - filled);
      end = got == 0;
      filled += got;
      total += static_cast<int64_t>(got);
      if (total > MaxFileBytes) throw TooLarge(path);
    }
    block.resize(filled);
    if (filled > 0) more.push_back(std::move(block));
  }
  if (more.empty()) return data;
  data.reserve(static_cast<size_t>(total));
  for (std::vector<uint8_t>& block : more) {
    data.insert(data.end(), block.begin(), block.end());
    std::vector<uint8_t>().swap(block);  // each block goes once it is copied
  }
  return data;
}

std::vector<uint8_t> ReadWholeFile(const std::string& path) {
  return ReadAll(OpenForReading(path), path);
}

// A file read in blocks as a decoder asks for its bytes, so neither the
// file nor the decoded picture need be held whole. Bounded like a whole
// read: past the size limit it reads as ended.
class FileSource : public ByteSource {
 public:
  FileSource(const std::string& path, OpenedFile file) : path_(path), file_(std::move(file)) {}

  size_t Read(uint8_t* out, size_t n) override {
    size_t given = 0;
    while (given < n) {
      if (pos_ == size_ && !Refill()) break;
      const size_t take = std::min(n - given, size_ - pos_);
      std::memcpy(out + given, buffer_.data() + pos_, take);
      pos_ += take;
      given += take;
    }
    return given;
  }
  const std::string* Error() const override { return error_.empty() ? nullptr : &error_; }

 private:
  bool Refill() {
    if (!error_.empty() || total_ > MaxFileBytes) return false;
    for (;;) {
      const ssize_t got = ::read(file_.fd.get(), buffer_.data(), buffer_.size());
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        error_ = SystemMessage("Error reading \"%s\" - %s", path_, errno);
        return false;
      }
      pos_ = 0;
      size_ = static_cast<size_t>(got);
      total_ += got;
      return got > 0;
    }
  }

  std::string path_;
  OpenedFile file_;
  std::vector<uint8_t> buffer_ = std::vector<uint8_t>(size_t{256} << 10);
  size_t pos_ = 0, size_ = 0;
  int64_t total_ = 0;
  std::string error_;
};

// The file decoded as it is read.
Picture ReadStreamed(const std::string& path,
                     const std::function<Picture(ByteSource& file)>& read) {
  FileSource source(path, OpenForReading(path));
  return read(source);
}

bool Is(const std::string& ext, std::initializer_list<const char*> names) {
  for (const char* n : names)
    if (ext == n) return true;
  return false;
}

}  // namespace

std::string ExtensionOf(const std::string& path) {
  const size_t last = path.find_last_of("./\\:");
  if (last == std::string::npos || path[last] != '.') return {};
  return UpperAscii(path.substr(last + 1));
}

PictureFacility::PictureFacility() : plugins_(std::make_unique<PluginLoader>()) {}
PictureFacility::~PictureFacility() = default;

bool PictureFacility::RegisterPlugins(const std::filesystem::path& dir) {
  return plugins_->Register(dir);
}

std::vector<std::string> PictureFacility::PluginExtensions() const {
  return plugins_->Extensions();
}

namespace {

using Chooser = const IconChooser&;
using Reader = std::function<Picture(const std::string& path, Chooser chooseIcon)>;

// The readers chosen before any plug-in is asked.
Reader BuiltInFirst(const std::string& ext) {
  if (Is(ext, {"ICO", "CUR"}))
    return [](const std::string& path, Chooser choose) {
      return ReadIco(ReadWholeFile(path), choose);
    };
  if (ext == "PNG")
    return [](const std::string& path, Chooser) {
      return ReadStreamed(path, [](ByteSource& file) { return ReadPngFrom(file, {}); });
    };
  if (ext == "MNG")
    return [](const std::string& path, Chooser) { return ReadMng(ReadWholeFile(path)); };
  if (Is(ext, {"HIP", "HIPS"}))
    return [](const std::string& path, Chooser) { return ReadHips(ReadWholeFile(path)); };
  if (ext == "PCX")
    return [](const std::string& path, Chooser) { return ReadPcx(ReadWholeFile(path)); };
  if (ext == "BMP")
    return [](const std::string& path, Chooser) { return ReadBmp(ReadWholeFile(path)); };
  return {};
}

}  // namespace

PictureFacility::Reader PictureFacility::ReaderFor(const std::string& ext) const {
  // The reader is chosen by extension, in this fixed order, before the file
  // is touched. Each built-in reader gets the whole file in memory.
  if (ext.empty()) return {};
  if (Reader reader = BuiltInFirst(ext)) return reader;
  if (const Plugin* plugin = plugins_->Find(ext))
    return [this, plugin, ext](const std::string& path, Chooser) {
      // The plug-in opens the file itself.
      RefuseUnlessRegular(path);
      return plugins_->Read(*plugin, path, ext);
    };
  if (Is(ext, {"JPG", "JPEG", "JPE"}))
    return [](const std::string& path, Chooser) {
      return ReadStreamed(path, [](ByteSource& file) { return ReadJpegFrom(file, {}); });
    };
  if (ext == "GIF")
    return [](const std::string& path, Chooser) {
      return ReadStreamed(path, [](ByteSource& file) { return ReadGifFrom(file, {}); });
    };
  return {};
}

Picture PictureFacility::Read(const std::string& path, const IconChooser& chooseIcon,
                              const ReadOptions& options) const {
  const std::string ext = ExtensionOf(path);
  const Reader reader = ReaderFor(ext);
  if (!reader)
    throw PictureError("Unsupported file format: " + ext, PictureError::Kind::Unsupported);
  Picture pic = reader(path, chooseIcon);
  Finish(ext, pic, options);
  return pic;
}

void PictureFacility::Finish(const std::string& ext, Picture& pic, const ReadOptions& options) {
  // Icons and cursors have filled their transparent pixels already.
  if (Is(ext, {"ICO", "CUR"})) return;
  if (options.autoOrient) Orient(pic);
  pic.orientation = 1;
  Composite(pic, options.background);
}

FitSource PictureFacility::ReadForFit(const std::string& path, int32_t carriers, bool mirrored,
                                      const IconChooser& chooseIcon,
                                      const ReadOptions& options) const {
  const std::string ext = ExtensionOf(path);
  // The readers that decode row by row, when no plug-in has taken the
  // format over.
  using Streamed = Picture (*)(ByteSource&, const Sampler&);
  Streamed streamed = nullptr;
  if (ext == "PNG")
    streamed = ReadPngFrom;
  else if (!plugins_->Find(ext) && Is(ext, {"JPG", "JPEG", "JPE"}))
    streamed = ReadJpegFrom;
  else if (!plugins_->Find(ext) && ext == "GIF")
    streamed = ReadGifFrom;

  FitSource source;
  bool sampled = false;
  if (streamed == nullptr) {
    source.pixels = Read(path, chooseIcon, options);
  } else {
    const Sampler sampler = [&](int32_t width, int32_t height, int orientation) {
      if (!options.autoOrient) orientation = 1;
      std::optional<PixelSample> sample =
          SampleForFit(width, height, orientation, carriers, mirrored);
      if (sample) {
        // The upright size, from the stored one.
        const bool swap = orientation >= 5 && orientation <= 8;
        source.width = swap ? height : width;
        source.height = swap ? width : height;
        sampled = true;
      }
      return sample;
    };
    source.pixels = ReadStreamed(path, [&](ByteSource& file) { return streamed(file, sampler); });
    Finish(ext, source.pixels, options);
  }
  if (!sampled) {
    source.width = source.pixels.width;
    source.height = source.pixels.height;
    // A sample is taken mirrored already; a whole picture is mirrored here.
    if (mirrored) MirrorColumns(source.pixels);
  }
  return source;
}

std::vector<std::string> PictureFacility::Extensions() const {
  std::vector<std::string> all = {"ICO", "CUR", "PNG", "MNG",  "HIP", "HIPS",
                                  "PCX", "BMP", "JPG", "JPEG", "JPE", "GIF"};
  for (const std::string& ext : PluginExtensions())
    if (std::find(all.begin(), all.end(), ext) == all.end()) all.push_back(ext);
  return all;
}

bool PictureFacility::Reads(const std::string& path) const {
  return static_cast<bool>(ReaderFor(ExtensionOf(path)));
}

bool PictureFacility::MayNeedPlugins(const std::string& path) const {
  const std::string ext = ExtensionOf(path);
  return !ext.empty() && !BuiltInFirst(ext);
}

}  // namespace tessaro
