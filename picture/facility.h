// The picture-file facility: one reader per format, chosen by extension, and
// the plug-in libraries registered at start-up.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "picture/picture.h"

namespace tessaro {

// The text after the last ".", "/", "\" or ":" of path when that last
// character is a "."; empty otherwise. In upper case.
std::string ExtensionOf(const std::string& path);

class PluginLoader;

class PictureFacility {
 public:
  PictureFacility();
  ~PictureFacility();

  // Loads every qualifying *.so in dir as a plug-in reader. Returns whether
  // any qualified.
  bool RegisterPlugins(const std::filesystem::path& dir);

  // Reads a picture file, choosing the reader by extension. Throws
  // PictureError with the reader's message, or ReadCancelled.
  Picture Read(const std::string& path, const IconChooser& chooseIcon = {}) const;

  // Extensions the plug-ins read, upper case, each once.
  std::vector<std::string> PluginExtensions() const;

 private:
  std::unique_ptr<PluginLoader> plugins_;
};

}  // namespace tessaro
