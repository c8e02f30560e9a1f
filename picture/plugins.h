// SPDX-License-Identifier: GPL-3.0-or-later
// Picture-format plug-ins: shared libraries beside the program that read
// further formats through the C interface in plugin_api.h.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "picture/picture.h"
#include "picture/plugin_api.h"

namespace tessaro {

struct Plugin {
  std::filesystem::path file;
  void* library = nullptr;
  LibLoadImageFn load = nullptr;
  LibSaveImageFn save = nullptr;  // kept, never called: the program only reads
  LibFreeImageFn free = nullptr;
  std::string loadFilter;  // as the library returned it; empty without LibGetLoadFilter
  std::string saveFilter;
  std::vector<std::string> extensions;  // from the load filter
};

// The extensions a dialog filter names: each run of letters, digits and "_"
// after a "*.", in upper case, each once, in order of first appearance.
std::vector<std::string> FilterExtensions(const std::string& filter);

// The message for a plug-in's non-zero load result.
std::string PluginResultMessage(int result);

// The picture a plug-in delivered. Checks every field first, as a plug-in's
// mistake must end in a message, not a crash. Does not look at the plane
// count beyond the third plane; the caller reports that.
Picture PictureFromContainer(const TImageContainer& image);

class PluginLoader {
 public:
  PluginLoader() = default;
  ~PluginLoader();
  PluginLoader(const PluginLoader&) = delete;
  PluginLoader& operator=(const PluginLoader&) = delete;

  // Loads every qualifying *.so in dir (not its subfolders; dir must be an
  // absolute path). Returns whether
  // any library qualified in this call. Set TESSARO_DEBUG_PLUGINS to see on
  // stderr why a library was skipped.
  bool Register(const std::filesystem::path& dir);

  // The first plug-in with a load entry whose load filter, in upper case,
  // names "*." followed by ext (upper case, not empty); nullptr if none.
  const Plugin* Find(const std::string& ext) const;

  // Reads path through plugin. Throws PictureError with the plug-in's
  // result message.
  Picture Read(const Plugin& plugin, const std::string& path, const std::string& ext) const;

  std::vector<std::string> Extensions() const;
  std::vector<std::filesystem::path> LoadedFiles() const;
  const std::vector<Plugin>& plugins() const { return plugins_; }

 private:
  std::vector<Plugin> plugins_;
};

}  // namespace tessaro
