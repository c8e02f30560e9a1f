#include "tools/cli/output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "core/wave.h"

namespace tessaro::cli {
namespace {

std::string FileNameOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Reason() {
  return std::strerror(errno);
}

}  // namespace

std::string WaveNameFor(const std::string& picturePath) {
  return StemOf(picturePath) + ".wav";
}

std::string StemOf(const std::string& picturePath) {
  const std::string name = FileNameOf(picturePath);
  const size_t dot = name.find_last_of('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string WithStemInserted(const std::string& file, const std::string& stem) {
  const size_t slash = file.find_last_of('/');
  const size_t dot = file.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    return file + "-" + stem;
  return file.substr(0, dot) + "-" + stem + file.substr(dot);
}

void WriteFileAtomically(const std::string& path, const std::function<void(std::FILE*)>& fill) {
  // O_EXCL: never write through someone else's file or link of that name.
  const std::string temp = path + "." + std::to_string(getpid()) + ".tmp";
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) throw std::runtime_error("cannot create " + temp + ": " + Reason());
  std::FILE* f = fdopen(fd, "wb");
  if (!f) {
    const std::string reason = Reason();
    close(fd);
    unlink(temp.c_str());
    throw std::runtime_error("cannot create " + temp + ": " + reason);
  }
  try {
    fill(f);
  } catch (...) {
    std::fclose(f);
    unlink(temp.c_str());
    throw;
  }
  const bool failed = std::ferror(f) != 0;
  const int savedErrno = errno;
  if (std::fclose(f) != 0 || failed) {
    const std::string reason = failed ? std::strerror(savedErrno) : Reason();
    unlink(temp.c_str());
    throw std::runtime_error("cannot write " + path + ": " + reason);
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    const std::string reason = Reason();
    unlink(temp.c_str());
    throw std::runtime_error("cannot write " + path + ": " + reason);
  }
}

void WriteWaveFile(const std::string& path, std::span<const int16_t> samples) {
  PatchWaveHeader(static_cast<uint32_t>(samples.size() * 2));
  std::vector<uint8_t> bytes;
  bytes.reserve(44 + samples.size() * 2);
  auto put = [&bytes](int16_t v) {
    const auto u = static_cast<uint16_t>(v);
    bytes.push_back(static_cast<uint8_t>(u & 0xFF));
    bytes.push_back(static_cast<uint8_t>(u >> 8));
  };
  for (int16_t word : WaveHeader) put(word);
  for (int16_t v : samples) put(v);
  WriteFileAtomically(path, [&](std::FILE* f) {
    if (std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size())
      throw std::runtime_error("cannot write " + path + ": " + Reason());
  });
}

}  // namespace tessaro::cli
