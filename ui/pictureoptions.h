// SPDX-License-Identifier: GPL-3.0-or-later
// The operator's picture options, as the converter has them: a picture made
// from text, a caption under the picture, columns mirrored for a lower-
// sideband waterfall, and the colour behind transparent parts. Remembered
// between runs.
#pragma once

#include <QString>
#include <optional>
#include <string>

#include "picture/picture.h"

namespace tessaro {

struct PictureOptions {
  QString caption;          // a strip of text under the picture; empty for none
  bool lsb = false;         // columns mirrored
  Rgb background{0, 0, 0};  // behind transparent parts of a picture file
  QString text;             // the text last typed for a text picture

  // From and to the program's settings.
  static PictureOptions Load();
  void Save() const;

  // Whether the fit is given another picture than the one read.
  bool Reshapes() const { return !caption.isEmpty() || lsb; }

  // The picture's name with the options in force: "cat.png + caption, LSB"
  // (a text picture takes no caption).
  QString Decorate(const QString& name, bool textPicture = false) const;
};

// What the fit is given for `source` at `carriers` columns, as the converter
// makes it: the text drawn (when there is one) in place of the source, else
// the caption under the source; the columns mirrored for LSB.
Picture ShapePicture(const Picture& source, const std::optional<std::string>& text,
                     const PictureOptions& options, int32_t carriers);

// The name a text picture goes by: the text on one line, without the
// characters that would make a folder of it, with ".txt" (its sound is
// proposed as the same name with ".wav").
QString TextPictureName(const QString& text);

// How the picture-name line shows a text picture: the text in quotes.
QString TextPictureShown(const QString& text);

}  // namespace tessaro
