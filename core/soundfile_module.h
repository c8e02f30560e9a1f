// SPDX-License-Identifier: GPL-3.0-or-later
// The sound-file module's calls (core/modules.h): the one part of the core
// that links libsndfile and libsoxr.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/modules.h"
#include "core/soundfile.h"

namespace tessaro {

struct SoundFileModuleCalls {
  static constexpr uint32_t Version = 1;
  static constexpr uint32_t Kind = 0x534e4446;  // "SNDF"
  ModuleTableHead head;
  std::unique_ptr<SoundFileReader::Link> (*openReader)(const std::string& path) = nullptr;
  std::unique_ptr<SoundFileWriter::Link> (*openWriter)(int fd, SoundFileType type, int32_t rate,
                                                       int32_t channels, int64_t frames) = nullptr;
  std::unique_ptr<Resampler::Link> (*openResampler)(int32_t from, int32_t to,
                                                    int32_t channels) = nullptr;
};

inline constexpr ModuleName SoundFileModule{"tessaro-soundfile.so", "sound files and resampling"};

}  // namespace tessaro
