#include "picture/picture.h"

namespace tessaro {

std::string PictureLimitText() {
  return "the limit is " + std::to_string(MaxPictureSide) + " x " +
         std::to_string(MaxPictureSide) + " and " + std::to_string(MaxPictureBytes >> 20) + " MiB";
}

void CheckPictureSize(int64_t width, int64_t height, int bytesPerPixel) {
  // A side of 0 makes an empty picture, but the other side is capped all the
  // same: a reader still walks its rows. Negative sizes are the reader's to
  // refuse.
  if (width < 0 || height < 0) return;
  if (width > MaxPictureSide || height > MaxPictureSide ||
      width * height * bytesPerPixel > MaxPictureBytes)
    throw PictureError("Picture too large: " + std::to_string(width) + " x " +
                           std::to_string(height) + " pixels (" + PictureLimitText() + ")",
                       PictureError::Kind::OverLimit);
}

Picture Picture::Make(int32_t width, int32_t height, PixelFormat format, SourceDepth depth) {
  Picture p;
  p.format = format;
  p.depth = depth;
  if (width < 0 || height < 0) throw PictureError("Invalid picture size");
  CheckPictureSize(width, height, p.bytesPerPixel());
  p.width = width;
  p.height = height;
  p.pixels.assign(p.stride() * static_cast<size_t>(height), 0);
  return p;
}

std::string DepthText(const Picture& p) {
  if (p.empty()) return "???";
  switch (p.depth) {
    case SourceDepth::Bits8: return "8 bits";
    case SourceDepth::Bits15: return "15 bits";
    case SourceDepth::Bits16: return "16 bits";
    case SourceDepth::Bits24: return "24 bits";
    case SourceDepth::Bits32: return "32 bits";
    default: return "???";
  }
}

}  // namespace tessaro
