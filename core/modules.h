// SPDX-License-Identifier: GPL-3.0-or-later
// Our own private modules: shared libraries of this build that hold what
// needs a large library (a decoder, the font stack, Hamlib, ALSA), loaded on
// first use so a run maps only the libraries it needs. Each library that
// has modules owns its table of calls; this is the loading they share.
#pragma once

#include <cstdint>
#include <string>

namespace tessaro {

// What every table of calls starts with. Module and program come from the
// same build (same compiler and standard library), so C++ types and
// exceptions cross as they would within one program.
struct ModuleTableHead {
  uint32_t size;     // sizeof the table in the module's build
  uint32_t version;  // the table's Version
  uint32_t kind;     // the table's Kind: which library's table it is
};

struct ModuleName {
  const char* file;  // "tessaro-png.so"
  const char* what;  // what it is for, in a message: "PNG pictures"
};

// The table of the module `name`, loaded on the first call (by its full path,
// RTLD_NOW | RTLD_LOCAL) and kept for the rest of the run. Looked for in the
// private library folder beside the program (installed) or in modules/
// beside it (build tree); only a regular file of a sane size whose parts lie
// within it is loaded. nullptr when it cannot be; `error` then says
// "Cannot load FILE, the module for WHAT: why".
const void* LoadModuleTable(const ModuleName& name, const ModuleTableHead& expected,
                            std::string& error);

template <typename Table>
const Table* LoadModuleTable(const ModuleName& name, std::string& error) {
  return static_cast<const Table*>(
      LoadModuleTable(name, ModuleTableHead{sizeof(Table), Table::Version, Table::Kind}, error));
}

// The call `member` of the module's table; throws Error(message) when the
// module cannot be loaded or lacks that call.
template <typename Error, typename Table, typename Fn>
Fn ModuleCall(const ModuleName& name, Fn Table::*member) {
  std::string error;
  const Table* table = LoadModuleTable<Table>(name, error);
  if (table != nullptr && table->*member == nullptr)
    error = std::string("The module for ") + name.what + " has no call for it";
  if (!error.empty()) throw Error(error);
  return table->*member;
}

// Each module exports one C function of this name returning its table,
// defined by TESSARO_MODULE_TABLE with the calls as designated initializers:
//   TESSARO_MODULE_TABLE(tessaro::PictureModuleCalls, .read = tessaro::ReadMng)
inline constexpr char ModuleEntryName[] = "TessaroModuleTable";
#define TESSARO_MODULE_TABLE(Table, ...)                                               \
  extern "C" __attribute__((visibility("default"))) const void* TessaroModuleTable() { \
    static constexpr Table table{.head = {sizeof(Table), Table::Version, Table::Kind}, \
                                 __VA_ARGS__};                                         \
    return &table;                                                                     \
  }

}  // namespace tessaro
