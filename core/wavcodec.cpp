// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/wavcodec.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "core/fd.h"

namespace tessaro {

namespace {

// Stores v as four bytes, lowest first, whatever the host's byte order; for example 36 gives 24 00
// 00 00.
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
// Keeps only the low 16 bits of v, low byte first.
void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
// Reads four bytes as little-endian on any host. Each byte is widened to 32 bits before it is
// shifted, so the top byte's shift by 24 stays unsigned.
uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
// p[1] << 8 is done in int and fits; the cast keeps the 16 bits.
uint16_t Get16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

}  // namespace

// Fills the 44 bytes at fixed offsets. The RIFF size leaves out the 8 bytes of "RIFF" and the size
// field itself. For one second of 44100 Hz mono, dataBytes is 88200, the RIFF size is 88236, the
// byte rate is 88200, the block align is 2 and there are 16 bits per sample.
WaveHeaderBytes WaveHeader(const SoundFormat& format, uint32_t dataBytes) {
  WaveHeaderBytes h{};
  std::memcpy(h.data(), "RIFF", 4);
  Put32(h.data() + 4, dataBytes + 36);
  std::memcpy(h.data() + 8, "WAVEfmt ", 8);
  // A 16-byte format chunk holds the plain PCM fields with no extension.
  Put32(h.data() + 16, 16);
  Put16(h.data() + 20, 1);  // PCM
  Put16(h.data() + 22, static_cast<uint32_t>(format.channels));
  Put32(h.data() + 24, static_cast<uint32_t>(format.rate));
  Put32(h.data() + 28, static_cast<uint32_t>(format.rate) *
                           static_cast<uint32_t>(format.BytesPerFrame()));  // bytes per second
  Put16(h.data() + 32, static_cast<uint32_t>(format.BytesPerFrame()));      // block align
  Put16(h.data() + 34, static_cast<uint32_t>(format.BytesPerSample() * 8));
  std::memcpy(h.data() + 36, "data", 4);
  Put32(h.data() + 40, dataBytes);
  return h;
}

// out needs room for 2 * samples.size() bytes. On a little-endian host the int16_t memory already
// has the file's byte layout, so one memcpy does the work; otherwise each sample is split, low
// byte first.
size_t PutSamples(std::span<const int16_t> samples, uint8_t* out) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(out, samples.data(), samples.size_bytes());
  } else {
    for (size_t i = 0; i < samples.size(); ++i) {
      const auto bits = static_cast<uint16_t>(samples[i]);
      out[2 * i] = static_cast<uint8_t>(bits & 0xFF);
      out[2 * i + 1] = static_cast<uint8_t>(bits >> 8);
    }
  }
  return samples.size() * 2;
}

// The header's data size is samples.size() * 2 narrowed to 32 bits.
void WriteWave(std::FILE* f, const SoundFormat& format, std::span<const int16_t> samples) {
  const WaveHeaderBytes header = WaveHeader(format, static_cast<uint32_t>(samples.size() * 2));
  std::fwrite(header.data(), 1, header.size(), f);
  if constexpr (std::endian::native == std::endian::little) {
    // The samples are the file's records already: no copy.
    std::fwrite(samples.data(), 2, samples.size(), f);
  } else {
    // Big-endian hosts convert through an 8 KiB block of 4096 samples at a time, so 10000 samples
    // go out as 4096, 4096 and 1808. The loop stops feeding the stream once its error flag is set.
    uint8_t block[1 << 13];
    for (size_t at = 0; at < samples.size() && !std::ferror(f); at += sizeof block / 2) {
      const auto part = samples.subspan(at, std::min(sizeof block / 2, samples.size() - at));
      std::fwrite(block, 1, PutSamples(part, block), f);
    }
  }
}

SoundData ReadWave(const std::string& path, int32_t maxSeconds) {
  auto fail = [&](const std::string& why) { return std::runtime_error(path + ": " + why); };
  // Never wait on a FIFO or a device: open without blocking, then look.
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) throw fail(std::string("cannot open: ") + std::strerror(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) throw fail(std::string("cannot open: ") + std::strerror(errno));
  if (!S_ISREG(st.st_mode)) throw fail("not a regular file");
  // The non-blocking flag is only needed for the open and the check; reads of a regular file do
  // not block, so a failed fcntl is ignored.
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);

  // Loops over short reads and retries after EINTR. It returns false when the file ends before n
  // bytes have come, with the bytes read so far consumed.
  auto readExactly = [&](void* to, size_t n) {
    auto* p = static_cast<uint8_t*>(to);
    while (n > 0) {
      const ssize_t got = ::read(fd.get(), p, n);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) throw fail(std::string("cannot read: ") + std::strerror(errno));
      if (got == 0) return false;
      p += got;
      n -= static_cast<size_t>(got);
    }
    return true;
  };
  // A relative seek. Seeking past the end is not an error, so the next chunk header read then
  // meets the end of the file and the loop stops.
  auto skip = [&](uint64_t n) {
    if (::lseek(fd.get(), static_cast<off_t>(n), SEEK_CUR) < 0)
      throw fail(std::string("cannot read: ") + std::strerror(errno));
  };

  // The RIFF size field at offset 4 is not checked.
  uint8_t riff[12];
  if (!readExactly(riff, 12) || std::memcmp(riff, "RIFF", 4) != 0 ||
      std::memcmp(riff + 8, "WAVE", 4) != 0)
    throw fail("not a WAV file");
  SoundData sound;
  bool formatSeen = false;
  uint8_t chunk[8];
  while (readExactly(chunk, 8)) {
    const uint32_t size = Get32(chunk + 4);
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      uint8_t fmt[16];
      if (size < 16 || !readExactly(fmt, 16))
        throw fail("the WAV file's format chunk is cut short");
      const uint16_t tag = Get16(fmt);
      const uint16_t channels = Get16(fmt + 2);
      const uint32_t rate = Get32(fmt + 4);
      // The byte rate and block align fields are not checked here, unlike in PlainWaveLayout.
      if (tag != 1 || Get16(fmt + 14) != 16 || channels < 1 || channels > 8 || rate < 1 ||
          rate > 384000)
        throw fail("not a 16-bit PCM sound");
      sound.format = {
          .rate = static_cast<int32_t>(rate), .channels = channels, .type = SampleType::Int16};
      formatSeen = true;
      // Skips any format extension plus the pad byte that keeps chunks at even lengths. Size 18
      // skips 2, and size 17 skips 1 + 1. size is at least 16 here, so the subtraction cannot
      // wrap.
      skip(size - 16 + (size & 1));
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      if (!formatSeen) throw fail("the WAV file's samples come before their format");
      // The limit is computed in 64 bits. At 3600 seconds, 44100 Hz and 4-byte stereo frames it is
      // 635040000 bytes.
      const uint64_t most = uint64_t{static_cast<uint32_t>(maxSeconds)} *
                            static_cast<uint64_t>(sound.format.rate) *
                            static_cast<uint64_t>(sound.format.BytesPerFrame());
      if (size > most) {
        throw fail(maxSeconds == 3600
                       ? "the sound is longer than an hour"
                       : "the sound is longer than " + std::to_string(maxSeconds) + " seconds");
      }
      // An odd trailing byte is dropped, so only whole samples are read.
      const size_t bytes = size & ~1u;
      std::vector<uint8_t> raw(bytes);
      if (!readExactly(raw.data(), bytes)) throw fail("the WAV file is cut short");
      sound.samples.resize(bytes / 2);
      // Decoding through Get16 gives the same samples on any host byte order.
      for (size_t i = 0; i < sound.samples.size(); ++i)
        sound.samples[i] = static_cast<int16_t>(Get16(raw.data() + 2 * i));
      // The first data chunk ends the parse; any chunks after it are never read.
      return sound;
    } else {
      // uint64_t keeps a size of 0xFFFFFFFF plus its pad byte from wrapping.
      skip(uint64_t{size} + (size & 1));
    }
  }
  // Reached when the file ends before any data chunk.
  throw fail("the WAV file holds no samples");
}

// Reads at explicit offsets and returns nothing instead of throwing. It is stricter than ReadWave:
// the block align must match the channel count and the data must fit inside fileBytes.
std::optional<WaveLayout> PlainWaveLayout(int fd, uint64_t fileBytes) {
  uint8_t riff[12];
  if (!ReadAllAt(fd, riff, 12, 0) || std::memcmp(riff, "RIFF", 4) != 0 ||
      std::memcmp(riff + 8, "WAVE", 4) != 0)
    return std::nullopt;
  std::optional<SoundFormat> format;
  uint64_t at = 12;
  uint8_t chunk[8];
  // Stops before a chunk header that would run past the end of the file.
  while (at + 8 <= fileBytes && ReadAllAt(fd, chunk, 8, static_cast<off_t>(at))) {
    const uint32_t size = Get32(chunk + 4);
    at += 8;
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      uint8_t fmt[16];
      if (size < 16 || !ReadAllAt(fd, fmt, 16, static_cast<off_t>(at))) return std::nullopt;
      const uint16_t channels = Get16(fmt + 2);
      const uint32_t rate = Get32(fmt + 4);
      // The block align must be 2 bytes per channel, so that frames can be located by offset.
      if (Get16(fmt) != 1 || Get16(fmt + 14) != 16 || channels < 1 || channels > 8 || rate < 1 ||
          rate > 384000 || Get16(fmt + 12) != 2 * channels)
        return std::nullopt;
      // A later format chunk replaces an earlier one.
      format = SoundFormat{
          .rate = static_cast<int32_t>(rate), .channels = channels, .type = SampleType::Int16};
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      // at + 8 was at most fileBytes before the advance, so fileBytes - at cannot wrap.
      if (!format || size > fileBytes - at) return std::nullopt;
      // Rounds down, so a trailing part-frame is ignored: 10 bytes of stereo make 2 frames.
      const int64_t frames = size / format->BytesPerFrame();
      if (frames < 1) return std::nullopt;
      return WaveLayout{.format = *format, .dataAt = at, .frames = frames};
    }
    // The advance covers the body and the pad byte; the format chunk's extension is skipped here
    // too.
    at += uint64_t{size} + (size & 1);
  }
  // Either no data chunk came before the end of the file, or a read failed.
  return std::nullopt;
}

}  // namespace tessaro
