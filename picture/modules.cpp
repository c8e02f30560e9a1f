// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/modules.h"

#include "picture/readers/readers.h"

namespace tessaro {

namespace {

// A missing module is the installation's fault, not the file's.
class ModuleMissing : public PictureError {
 public:
  explicit ModuleMissing(const std::string& message) : PictureError(message, Kind::Unreadable) {}
};

Picture Whole(const ModuleName& module, Bytes file) {
  return ModuleCall<ModuleMissing>(module, &PictureModuleCalls::read)(file);
}

Picture Rows(const ModuleName& module, ByteSource& file, const Sampler& sampler) {
  return ModuleCall<ModuleMissing>(module, &PictureModuleCalls::readFrom)(file, sampler);
}

}  // namespace

// The readers that live in modules, as the facility and the other readers
// (an icon's PNG images) call them.
Picture ReadPng(Bytes file) {
  return Whole(PngModule, file);
}
Picture ReadJpeg(Bytes file) {
  return Whole(JpegModule, file);
}
Picture ReadGif(Bytes file) {
  return Whole(GifModule, file);
}
Picture ReadMng(Bytes file) {
  return Whole(MngModule, file);
}
Picture ReadPngFrom(ByteSource& file, const Sampler& sampler) {
  return Rows(PngModule, file, sampler);
}
Picture ReadJpegFrom(ByteSource& file, const Sampler& sampler) {
  return Rows(JpegModule, file, sampler);
}
Picture ReadGifFrom(ByteSource& file, const Sampler& sampler) {
  return Rows(GifModule, file, sampler);
}

}  // namespace tessaro
