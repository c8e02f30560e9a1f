// SPDX-License-Identifier: GPL-3.0-or-later
// Our own private modules: the readers that need a decoder library, the text
// drawing that needs the font stack, the rig keying that needs Hamlib
// (whose start-up alone takes longer than a short conversion) and the
// playing that needs ALSA, each a shared library of its own, loaded on first
// use so a run maps only the libraries it needs.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/format.h"
#include "picture/picture.h"
#include "picture/readers/stream.h"

namespace tessaro::send {
struct RigSettings;
class RigLink;
struct AudioDevice;
class AudioLink;
}  // namespace tessaro::send

namespace tessaro {

enum class Module { Png, Jpeg, Gif, Mng, Text, Rig, Sound };

// What a module gives: the calls for its own work, nullptr for the rest.
// Module and program come from the same build (same compiler and standard
// library), so C++ types and exceptions cross as they would within one
// program.
struct ModuleCalls {
  uint32_t size;     // sizeof(ModuleCalls) in the module's build
  uint32_t version;  // ModuleCallsVersion
  Picture (*read)(std::span<const uint8_t> file) = nullptr;
  Picture (*readFrom)(ByteSource& file, const Sampler& sampler) = nullptr;
  Picture (*renderText)(const std::string& text, int32_t width, int32_t maxHeight) = nullptr;
  Picture (*withCaption)(const Picture& picture, const std::string& text,
                         int32_t carriers) = nullptr;
  std::unique_ptr<send::RigLink> (*openRig)(const send::RigSettings& settings) = nullptr;
  std::unique_ptr<send::AudioLink> (*openAudio)(const std::string& device,
                                                const SoundFormat& format) = nullptr;
  std::vector<send::AudioDevice> (*playbackDevices)() = nullptr;
};

inline constexpr uint32_t ModuleCallsVersion = 1;

// Each module exports one C function of this name and type, defined by
// TESSARO_MODULE with the module's calls as designated initializers:
//   TESSARO_MODULE(.read = tessaro::ReadMng)
inline constexpr char ModuleEntryName[] = "TessaroModuleCalls";
using ModuleEntry = const ModuleCalls* (*)();
#define TESSARO_MODULE(...)                                                             \
  extern "C" __attribute__((visibility("default"))) const tessaro::ModuleCalls*         \
  TessaroModuleCalls() {                                                                \
    static constexpr tessaro::ModuleCalls calls{.size = sizeof(tessaro::ModuleCalls),   \
                                                .version = tessaro::ModuleCallsVersion, \
                                                __VA_ARGS__};                           \
    return &calls;                                                                      \
  }

// The module's calls, loaded (RTLD_NOW | RTLD_LOCAL) on the first call and
// kept for the rest of the run. Looked for in the private library folder
// beside the program (installed) or in modules/ beside it (build tree).
// nullptr when it cannot be loaded; `error` then names the module and says
// why (dlerror()).
const ModuleCalls* LoadModule(Module which, std::string& error);

// The call `member` of the module; throws Error(message) when the module
// cannot be loaded or lacks that call.
template <typename Error, typename Fn>
Fn ModuleCall(Module which, Fn ModuleCalls::*member, const char* what) {
  std::string error;
  const ModuleCalls* calls = LoadModule(which, error);
  if (calls != nullptr && calls->*member == nullptr)
    error = std::string("The module for ") + what + " has no call for it";
  if (!error.empty()) throw Error(error);
  return calls->*member;
}

}  // namespace tessaro
