// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/modules.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>

#include "core/fd.h"

namespace tessaro {

namespace {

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

// None of ours comes near this; a larger file is not one of them.
constexpr off_t MaxModuleBytes = off_t{512} << 20;

// Why the file at `path` must not be handed to the loader, or "" when it may
// be. The loader maps what the headers name: a part beyond the end of a
// file cut short (a disk that filled during an upgrade) would end the
// program with SIGBUS, and opening a FIFO would wait for ever. A file that
// cannot be opened is left to the loader, which says why.
std::string Unloadable(const std::string& path) {
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) return {};
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::strerror(errno);
  if (!S_ISREG(st.st_mode)) return path + " is not a regular file";
  if (st.st_size > MaxModuleBytes) return path + " is too large for a module";
  const std::string cut = path + " is cut short (" + std::to_string(st.st_size) + " bytes)";
  ElfW(Ehdr) header{};
  if (!ReadAllAt(fd.get(), &header, sizeof header, 0)) return cut;
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) return path + " is not a shared library";
  const auto size = static_cast<uint64_t>(st.st_size);
  auto within = [&](uint64_t offset, uint64_t count, uint64_t each) {
    return offset <= size && (each == 0 || count <= (size - offset) / each);
  };
  if (header.e_phentsize != sizeof(ElfW(Phdr)) ||
      !within(header.e_phoff, header.e_phnum, header.e_phentsize) ||
      (header.e_shoff != 0 && !within(header.e_shoff, header.e_shnum, header.e_shentsize)))
    return cut;
  for (unsigned i = 0; i < header.e_phnum; ++i) {
    ElfW(Phdr) part{};
    if (!ReadAllAt(fd.get(), &part, sizeof part,
                   static_cast<off_t>(header.e_phoff + uint64_t{i} * sizeof part)))
      return cut;
    if (part.p_type == PT_LOAD && !within(part.p_offset, part.p_filesz, 1)) return cut;
  }
  return {};
}

}  // namespace

const void* LoadModuleTable(const ModuleName& name, const ModuleTableHead& expected,
                            std::string& error) {
  static std::mutex mutex;
  static std::map<std::string, const void*> loaded;
  const std::lock_guard<std::mutex> lock(mutex);
  const void*& table = loaded[name.file];
  if (table != nullptr) return table;

  const std::string failed =
      std::string("Cannot load ") + name.file + ", the module for " + name.what + ": ";
  // By its full path only, so nothing from the working folder is loaded.
  const std::string file = (ModuleDir() / name.file).string();
  if (const std::string why = Unloadable(file); !why.empty()) {
    error = failed + why;
    return nullptr;
  }
  void* library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* why = dlerror();
    error = failed + (why != nullptr ? why : "dlopen failed");
    return nullptr;
  }
  using Entry = const void* (*)();
  const auto entry = reinterpret_cast<Entry>(dlsym(library, ModuleEntryName));
  const void* found = entry != nullptr ? entry() : nullptr;
  const auto* head = static_cast<const ModuleTableHead*>(found);
  if (head == nullptr || head->size != expected.size || head->version != expected.version ||
      head->kind != expected.kind) {
    error = failed + file + " is not a module of this build";
    dlclose(library);
    return nullptr;
  }
  // Kept loaded until the program ends: its pictures and statics may be in use.
  table = found;
  return table;
}

}  // namespace tessaro
