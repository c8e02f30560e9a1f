// SPDX-License-Identifier: GPL-3.0-or-later
// Pictures between the program's own form and Qt's.
#pragma once

#include <QImage>

#include "picture/picture.h"

namespace tessaro {

// The picture as Qt shows it (24-bit RGB); a null image for an empty one.
QImage ToQImage(const Picture& p);

// The clipboard's picture as a 32-bit source picture, its opacity kept
// (Composite lays it over a backdrop); its layout has no depth of its own,
// so the hint reads "???".
Picture FromClipboardImage(const QImage& image);

}  // namespace tessaro
