// SPDX-License-Identifier: GPL-3.0-or-later
#include "waterfall/recording.h"

#include <dlfcn.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace tessaro::waterfall {
namespace {

// libsndfile and the codecs it brings (FLAC, Vorbis, Opus, MPEG) take a
// millisecond or two to map and relocate: loaded only when a run reads a
// recording, not by every conversion.
struct SndFile {
  SNDFILE* (*open)(const char*, int, SF_INFO*);
  int (*close)(SNDFILE*);
  int (*command)(SNDFILE*, int, void*, int);
  sf_count_t (*seek)(SNDFILE*, sf_count_t, int);
  sf_count_t (*readf_float)(SNDFILE*, float*, sf_count_t);
  int (*error)(SNDFILE*);
  const char* (*strerror)(SNDFILE*);
};

template <typename F>
void Find(void* library, const char* name, F& function) {
  function = reinterpret_cast<F>(dlsym(library, name));
  if (function == nullptr)
    throw std::runtime_error(std::string("libsndfile has no ") + name + "; reinstall libsndfile1");
}

const SndFile& Library() {
  // A failed load throws, and the next recording tries again.
  static const SndFile library = [] {
    void* handle = dlopen("libsndfile.so.1", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* why = dlerror();
      throw std::runtime_error(std::string("recordings are read with libsndfile, which cannot be "
                                           "loaded (") +
                               (why != nullptr ? why : "dlopen failed") + "); install libsndfile1");
    }
    SndFile f{};
    Find(handle, "sf_open", f.open);
    Find(handle, "sf_close", f.close);
    Find(handle, "sf_command", f.command);
    Find(handle, "sf_seek", f.seek);
    Find(handle, "sf_readf_float", f.readf_float);
    Find(handle, "sf_error", f.error);
    Find(handle, "sf_strerror", f.strerror);
    return f;
  }();
  return library;
}

}  // namespace

Recording::Recording(const std::string& path) : path_(path) {
  const SndFile& sf = Library();
  SF_INFO info{};
  file_ = sf.open(path.c_str(), SFM_READ, &info);
  if (file_ == nullptr)
    throw std::runtime_error("cannot read the recording " + path + ": " + sf.strerror(nullptr));
  if (info.samplerate <= 0 || info.channels <= 0 || info.frames < 0) {
    sf.close(file_);
    throw std::runtime_error("cannot read the recording " + path + ": it has no rate or channels");
  }
  rate_ = info.samplerate;
  channels_ = info.channels;
  frames_ = info.frames;
  // Integer samples come as -1..1 whatever their width; float ones as they
  // are, which a clipped recording may take past 1.
  sf.command(file_, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
}

Recording::~Recording() {
  if (file_ != nullptr) Library().close(file_);
}

void Recording::Seek(int64_t frame) {
  frame = std::clamp<int64_t>(frame, 0, frames_);
  if (Library().seek(file_, frame, SEEK_SET) < 0)
    throw std::runtime_error("cannot read the recording " + path_ + ": " +
                             Library().strerror(file_));
}

int64_t Recording::Read(std::span<float> out) {
  const sf_count_t want = static_cast<sf_count_t>(out.size() / channels_);
  const SndFile& sf = Library();
  const sf_count_t got = sf.readf_float(file_, out.data(), want);
  if (got < want && sf.error(file_) != SF_ERR_NO_ERROR)
    throw std::runtime_error("cannot read the recording " + path_ + ": " + sf.strerror(file_));
  return got;
}

std::vector<float> ReadMixed(Recording& recording, double from, double seconds) {
  const int64_t first =
      std::clamp<int64_t>(std::llround(from * recording.rate()), 0, recording.frames());
  int64_t count = recording.frames() - first;
  if (seconds >= 0)
    count = std::min(count, static_cast<int64_t>(std::llround(seconds * recording.rate())));
  recording.Seek(first);
  const int ch = recording.channels();
  std::vector<float> mixed(static_cast<size_t>(count));
  std::vector<float> block(static_cast<size_t>(4096) * ch);
  int64_t at = 0;
  while (at < count) {
    const int64_t want = std::min<int64_t>(4096, count - at);
    const int64_t got = recording.Read(std::span(block).first(static_cast<size_t>(want * ch)));
    if (got == 0) break;
    for (int64_t i = 0; i < got; ++i) {
      float sum = 0;
      for (int c = 0; c < ch; ++c) sum += block[i * ch + c];
      mixed[at + i] = sum / ch;
    }
    at += got;
  }
  mixed.resize(static_cast<size_t>(at));
  return mixed;
}

}  // namespace tessaro::waterfall
