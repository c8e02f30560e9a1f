// SPDX-License-Identifier: GPL-3.0-or-later
// The whole read path: the first byte picks an extension, the rest is written
// to a file of that extension and read through the facility, so the library
// bindings (JPEG, PNG, MNG, GIF) and the JPEG 2000 plug-in beside the program
// are fuzzed through our own code. Replayed from a folder, a file is read
// whole under its own extension instead.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "picture/facility.h"

using namespace tessaro;

namespace {

// fuzz/run-fuzzers seeds this target with the same table: keep them in step.
const char* const kExtensions[] = {"ico", "cur", "png", "mng", "hips", "pcx", "bmp",
                                   "jpg", "gif", "hip", "jpe", "jp2",  "j2k"};

std::string ScratchPath(const char* ext) {
  static const std::string base = [] {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir ? dir : "/tmp") + "/tessaro-fuzz-" + std::to_string(getpid());
  }();
  return base + "." + ext;
}

}  // namespace

// Set by the replay program; a fuzzer leaves it null.
extern const char* tessaro_replay_name;
const char* tessaro_replay_name __attribute__((weak)) = nullptr;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string ext;
  if (tessaro_replay_name) {
    ext = ExtensionOf(tessaro_replay_name);
    if (ext.empty()) return 0;
  } else {
    if (size < 1) return 0;
    ext = kExtensions[data[0] % (sizeof kExtensions / sizeof *kExtensions)];
    ++data;
    --size;
  }
  const std::string path = ScratchPath(ext.c_str());
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
  } else {
    return 0;
  }
  // The plug-ins built beside this program (the JPEG 2000 reader).
  static PictureFacility facility;
  static const bool registered =
      facility.RegisterPlugins(std::filesystem::read_symlink("/proc/self/exe").parent_path());
  (void)registered;
  try {
    facility.Read(path, [](const std::vector<IconEntry>& e, Rgb&) -> std::optional<int> {
      return static_cast<int>(e.size()) - 1;
    });
  } catch (const PictureError&) {  // a refusal, a cancelled read included
  }
  std::remove(path.c_str());
  return 0;
}
