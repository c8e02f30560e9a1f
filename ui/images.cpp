// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/images.h"

namespace tessaro {

// Each pixel is read through the picture's own accessor, so the copy does not depend on how the
// picture lays out its rows; an empty picture gives a null image.
QImage ToQImage(const Picture& p) {
  if (p.empty()) return {};
  QImage img(p.width, p.height, QImage::Format_RGB888);
  for (int y = 0; y < p.height; ++y) {
    // Qt pads each scan line to a multiple of four bytes, so each row's pointer is fetched again.
    // A width of 5 gives 15 bytes of colour in a 16-byte line.
    uchar* d = img.scanLine(y);
    for (int x = 0; x < p.width; ++x) {
      const Rgb c = p.at(x, y);
      d[3 * x] = c.r;
      d[3 * x + 1] = c.g;
      d[3 * x + 2] = c.b;
    }
  }
  return img;
}

Picture FromClipboardImage(const QImage& image) {
  // Colours as stored, not premultiplied: laid over the backdrop as a
  // picture file's are.
  const bool alpha = image.hasAlphaChannel();
  // Both formats hold unpremultiplied colours in one 32-bit word, so qRed, qGreen and qBlue give
  // the stored colour directly.
  const QImage img = image.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  Picture p = Picture::Make(img.width(), img.height(), PixelFormat::Bgra32, SourceDepth::Other);
  p.alpha = alpha;
  for (int y = 0; y < p.height; ++y) {
    const auto* s = reinterpret_cast<const QRgb*>(img.constScanLine(y));
    uint8_t* d = p.row(y);
    for (int x = 0; x < p.width; ++x) {
      d[4 * x] = static_cast<uint8_t>(qBlue(s[x]));
      d[4 * x + 1] = static_cast<uint8_t>(qGreen(s[x]));
      d[4 * x + 2] = static_cast<uint8_t>(qRed(s[x]));
      // Without an alpha channel every pixel is opaque.
      d[4 * x + 3] = alpha ? static_cast<uint8_t>(qAlpha(s[x])) : 255;
    }
  }
  return p;
}

}  // namespace tessaro
