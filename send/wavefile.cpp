// SPDX-License-Identifier: GPL-3.0-or-later
#include "send/wavefile.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "core/params.h"
#include "picture/bytes.h"

namespace tessaro::send {
namespace {

// Read WAV header fields as little-endian whatever the host's byte order.
uint32_t Le32(const char* p) {
  return LoadLE32(reinterpret_cast<const uint8_t*>(p));
}
uint16_t Le16(const char* p) {
  return LoadLE16(reinterpret_cast<const uint8_t*>(p));
}

// The size of an hour of two-byte mono samples at SampleRate, checked before the buffer is
// allocated.
constexpr uint32_t MaxDataBytes = 3600u * SampleRate * 2;

}  // namespace

std::vector<int16_t> ReadSoundFile(const std::string& path) {
  auto fail = [&](const std::string& why) { return std::runtime_error(path + ": " + why); };
  std::ifstream in(path, std::ios::binary);
  if (!in) throw fail(std::string("cannot open: ") + std::strerror(errno));
  char riff[12];
  // The RIFF size field (bytes 4 to 7) is not checked; chunks are read until the stream runs out.
  if (!in.read(riff, 12) || std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4))
    throw fail("not a WAV file");
  bool formatSeen = false;
  char chunk[8];
  while (in.read(chunk, 8)) {
    const uint32_t size = Le32(chunk + 4);
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      char fmt[16];
      if (size < 16 || !in.read(fmt, 16)) throw fail("the WAV file's format chunk is cut short");
      // Checks PCM format 1, one channel, the rate and 16 bits (at offset 14); byte rate and block
      // align are not read.
      if (Le16(fmt) != 1 || Le16(fmt + 2) != 1 || Le32(fmt + 4) != SampleRate ||
          Le16(fmt + 14) != 16)
        throw fail("not a mono 16-bit PCM sound at 11025 samples per second");
      formatSeen = true;
      // Skips any extension and the pad byte after an odd-sized chunk: a size of 17 skips 1 + 1 =
      // 2 bytes.
      in.seekg(size - 16 + (size & 1), std::ios::cur);
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      if (!formatSeen) throw fail("the WAV file's samples come before their format");
      if (size > MaxDataBytes) throw fail("the sound is longer than an hour");
      // An odd data size drops the last byte: 5 bytes give 2 samples.
      std::string bytes(size & ~1u, '\0');
      if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size())))
        throw fail("the WAV file is cut short");
      std::vector<int16_t> samples(bytes.size() / 2);
      for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(Le16(bytes.data() + 2 * i));
      return samples;
    } else {
      in.seekg(size + (size & 1), std::ios::cur);
    }
  }
  // Reached when the file ends, or a chunk header is cut short, before a data chunk.
  throw fail("the WAV file holds no samples");
}

}  // namespace tessaro::send
