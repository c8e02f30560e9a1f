// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers shared by the preparation tests.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "picture/picture.h"

namespace tessaro::testing {

// A fresh directory, removed with everything in it at the end.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tessaro-prep-XXXXXX").string();
    if (mkdtemp(tmpl.data())) path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string File(const std::string& name) const { return (path_ / name).string(); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A Bgr24 picture whose pixel i (row after row) is grey level levels[i % size].
inline Picture GreyPicture(int32_t width, int32_t height, const std::vector<int>& levels) {
  Picture p = Picture::Make(width, height, PixelFormat::Bgr24, SourceDepth::Bits24);
  for (size_t i = 0; i < p.pixels.size() / 3; ++i) {
    const auto v = static_cast<uint8_t>(levels[i % levels.size()]);
    p.pixels[3 * i] = p.pixels[3 * i + 1] = p.pixels[3 * i + 2] = v;
  }
  return p;
}

}  // namespace tessaro::testing
