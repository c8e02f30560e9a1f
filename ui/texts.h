// SPDX-License-Identifier: GPL-3.0-or-later
// Small text rules of the window: the open dialog's filter, the pasted
// picture's name, the error box's full stop. The names shown and proposed
// follow convert/names.h, as the converter's do.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <string>
#include <vector>

#include "convert/names.h"

namespace tessaro {

// The open dialog's filter, in the "description|patterns|..." form.
inline constexpr const char* PictureFilter =
    "All (*.jpg;*.jpeg;*.bmp;*.gif;*jp2)|*.jpg;*.jpeg;*.bmp;*.ico;*.jp2|"
    "JPEG Image File (*.jpg)|*.jpg|JPEG Image File (*.jpeg)|*.jpeg|Bitmaps (*.bmp)|*.bmp|"
    "Jpeg2000(*.jp2)|*.jp2|Gif(*.gif)|*.gif";

// "desc|a;b|..." becomes Qt's "desc (a b);;...", the same entries in the
// same order.
QString ToQtFilter(const QString& filter);

// The open dialog's last entry, after the fixed ones: "All pictures" with
// every extension given (upper case, as the picture facility lists them),
// in Qt's form.
QString AllPicturesEntry(const std::vector<std::string>& extensions);

// The name given to a pasted picture: "mmddhhnn.clp" in local time.
QString ClipboardName(const QDateTime& now);

// The error box's message: a full stop is added when the last character
// sorts after ".".
QString WithFullStop(const QString& message);

// The help text: 8-bit text in the locale's encoding, each line that is not
// valid in it read as Latin-1; CR LF, a lone CR and a lone LF each end a line.
QString DecodeHelpText(const QByteArray& bytes);

}  // namespace tessaro
