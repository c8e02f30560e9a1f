#include "picture/facility.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/fd.h"
#include "core/text.h"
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

std::vector<uint8_t> ReadWholeFile(const std::string& path) {
  // Non-blocking open so a named pipe cannot hang the program before the
  // file type is known; cleared again for the reads.
  const UniqueFd owned(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  const int fd = owned.get();
  if (fd < 0) throw Unreadable(SystemMessage("Error opening \"%s\" - %s", path, errno));
  struct stat st {};
  if (fstat(fd, &st) != 0)
    throw Unreadable(SystemMessage("Error opening \"%s\" - %s", path, errno));
  if (S_ISDIR(st.st_mode))
    throw Unreadable(SystemMessage("Error opening \"%s\" - %s", path, EISDIR));
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);

  const PictureError tooLarge("File too large: \"" + path + "\" (the limit is " +
                                  std::to_string(MaxFileBytes >> 20) + " MiB)",
                              PictureError::Kind::OverLimit);
  if (S_ISREG(st.st_mode) && st.st_size > MaxFileBytes) throw tooLarge;

  // What a regular file says it holds is read into one buffer of that size.
  // Whatever comes past it (a pipe, a device, a file still growing) goes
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
      if (total > MaxFileBytes) throw tooLarge;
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
    return [](const std::string& path, Chooser) { return ReadPng(ReadWholeFile(path)); };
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
      return plugins_->Read(*plugin, path, ext);
    };
  if (Is(ext, {"JPG", "JPEG", "JPE"}))
    return [](const std::string& path, Chooser) { return ReadJpeg(ReadWholeFile(path)); };
  if (ext == "GIF")
    return [](const std::string& path, Chooser) { return ReadGif(ReadWholeFile(path)); };
  return {};
}

Picture PictureFacility::Read(const std::string& path, const IconChooser& chooseIcon,
                              const ReadOptions& options) const {
  const std::string ext = ExtensionOf(path);
  const Reader reader = ReaderFor(ext);
  if (!reader)
    throw PictureError("Unsupported file format: " + ext, PictureError::Kind::Unsupported);
  Picture pic = reader(path, chooseIcon);
  // Icons and cursors have filled their transparent pixels already.
  if (Is(ext, {"ICO", "CUR"})) return pic;
  if (options.autoOrient) Orient(pic);
  pic.orientation = 1;
  Composite(pic, options.background);
  return pic;
}

bool PictureFacility::Reads(const std::string& path) const {
  return static_cast<bool>(ReaderFor(ExtensionOf(path)));
}

bool PictureFacility::MayNeedPlugins(const std::string& path) const {
  const std::string ext = ExtensionOf(path);
  return !ext.empty() && !BuiltInFirst(ext);
}

}  // namespace tessaro
