// SPDX-License-Identifier: GPL-3.0-or-later
// The picture-file facility: one reader per format, chosen by extension, and
// the plug-in libraries registered at start-up.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "picture/fit.h"
#include "picture/picture.h"

namespace tessaro {

// The text after the last ".", "/", "\" or ":" of path when that last
// character is a "."; empty otherwise. In upper case.
std::string ExtensionOf(const std::string& path);

// How a read picture is made ready to show: transparent parts laid over
// the backdrop, a photo turned upright by its EXIF orientation. Icons and
// cursors keep their own transparent colour.
struct ReadOptions {
  Rgb background{0, 0, 0};  // black: nothing is sent where the picture is transparent
  bool autoOrient = true;
};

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
  Picture Read(const std::string& path, const IconChooser& chooseIcon = {},
               const ReadOptions& options = {}) const;

  // Reads a picture file for one fit at `carriers` (mirrored left to right
  // when `mirrored`, as MirrorColumns would): PNG, JPEG and GIF files are
  // decoded row by row and only the pixels the fit takes are kept; other
  // formats, and pictures the fit would not shrink, are read whole.
  // Throws as Read does.
  FitSource ReadForFit(const std::string& path, int32_t carriers, bool mirrored,
                       const IconChooser& chooseIcon = {}, const ReadOptions& options = {}) const;

  // Whether some reader takes a file of this name (by its extension alone).
  bool Reads(const std::string& path) const;

  // Whether a plug-in could be the reader of a file of this name: not for
  // the formats whose built-in readers come before the plug-ins, so a
  // program can leave its plug-ins unloaded until a picture needs them.
  bool MayNeedPlugins(const std::string& path) const;

  // Extensions the plug-ins read, upper case, each once.
  std::vector<std::string> PluginExtensions() const;

  // Every extension some reader takes, upper case, each once: the built-in
  // readers' in their order, then the plug-ins'.
  std::vector<std::string> Extensions() const;

 private:
  using Reader = std::function<Picture(const std::string& path, const IconChooser& chooseIcon)>;
  Reader ReaderFor(const std::string& ext) const;
  // Turns a read picture upright and lays it over the backdrop.
  static void Finish(const std::string& ext, Picture& pic, const ReadOptions& options);

  std::unique_ptr<PluginLoader> plugins_;
};

}  // namespace tessaro
