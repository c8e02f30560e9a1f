// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/modules.h"

#include <dlfcn.h>

#include <array>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "picture/readers/readers.h"

namespace tessaro {

namespace {

struct ModuleName {
  const char* file;
  const char* what;
};

constexpr std::array<ModuleName, 7> Names = {{
    {"tessaro-png.so", "PNG pictures"},
    {"tessaro-jpeg.so", "JPEG pictures"},
    {"tessaro-gif.so", "GIF pictures"},
    {"tessaro-mng.so", "MNG pictures"},
    {"tessaro-text.so", "pictures made from text"},
    {"tessaro-rig.so", "keying a rig through Hamlib"},
    {"tessaro-sound.so", "playing sound through ALSA"},
}};

const ModuleName& NameOf(Module which) {
  return Names[static_cast<size_t>(which)];
}

// The installed program finds its modules in the private library folder
// (the converter through a path relative to its own folder, the window
// beside itself); the build tree keeps them in modules/ beside the programs.
std::filesystem::path ModuleDir() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  const std::filesystem::path exeDir = ec ? std::filesystem::path("/") : exe.parent_path();
#ifdef TESSARO_INSTALLED_MODULE_DIR
  const auto installed = (exeDir / TESSARO_INSTALLED_MODULE_DIR).lexically_normal();
  if (std::filesystem::is_directory(installed, ec)) return installed;
#endif
  return exeDir / "modules";
}

}  // namespace

const ModuleCalls* LoadModule(Module which, std::string& error) {
  static std::mutex mutex;
  static std::array<const ModuleCalls*, Names.size()> loaded{};
  const std::lock_guard<std::mutex> lock(mutex);
  const ModuleCalls*& calls = loaded[static_cast<size_t>(which)];
  if (calls != nullptr) return calls;

  const ModuleName& name = NameOf(which);
  const std::string failed =
      std::string("Cannot load ") + name.file + ", the module for " + name.what + ": ";
  // By its full path only, so nothing from the working folder is loaded.
  const std::filesystem::path file = ModuleDir() / name.file;
  void* library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* why = dlerror();
    error = failed + (why != nullptr ? why : "dlopen failed");
    return nullptr;
  }
  const auto entry = reinterpret_cast<ModuleEntry>(dlsym(library, ModuleEntryName));
  const ModuleCalls* found = entry != nullptr ? entry() : nullptr;
  if (found == nullptr || found->size != sizeof(ModuleCalls) ||
      found->version != ModuleCallsVersion) {
    error = failed + file.string() + " is not a module of this build";
    dlclose(library);
    return nullptr;
  }
  // Kept loaded until the program ends: its pictures and statics may be in use.
  calls = found;
  return calls;
}

namespace {

// A missing module is the installation's fault, not the file's.
class ModuleMissing : public PictureError {
 public:
  explicit ModuleMissing(const std::string& message) : PictureError(message, Kind::Unreadable) {}
};

Picture Whole(Module which, Bytes file) {
  return ModuleCall<ModuleMissing>(which, &ModuleCalls::read, NameOf(which).what)(file);
}

Picture Rows(Module which, ByteSource& file, const Sampler& sampler) {
  return ModuleCall<ModuleMissing>(which, &ModuleCalls::readFrom, NameOf(which).what)(file,
                                                                                      sampler);
}

}  // namespace

// The readers that live in modules, as the facility and the other readers
// (an icon's PNG images) call them.
Picture ReadPng(Bytes file) {
  return Whole(Module::Png, file);
}
Picture ReadJpeg(Bytes file) {
  return Whole(Module::Jpeg, file);
}
Picture ReadGif(Bytes file) {
  return Whole(Module::Gif, file);
}
Picture ReadMng(Bytes file) {
  return Whole(Module::Mng, file);
}
Picture ReadPngFrom(ByteSource& file, const Sampler& sampler) {
  return Rows(Module::Png, file, sampler);
}
Picture ReadJpegFrom(ByteSource& file, const Sampler& sampler) {
  return Rows(Module::Jpeg, file, sampler);
}
Picture ReadGifFrom(ByteSource& file, const Sampler& sampler) {
  return Rows(Module::Gif, file, sampler);
}

}  // namespace tessaro
