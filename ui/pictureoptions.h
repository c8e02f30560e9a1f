// SPDX-License-Identifier: GPL-3.0-or-later
// The operator's picture options, as the converter has them: a picture made
// from text, a caption under the picture, columns mirrored for a lower-
// sideband waterfall, and the colour behind transparent parts. Remembered
// between runs.
#pragma once

#include <QString>
#include <optional>
#include <string>

#include "convert/shaping.h"

namespace tessaro {

struct PictureOptions {
  QString caption;          // a strip of text under the picture; empty for none
  bool lsb = false;         // columns mirrored
  Rgb background{0, 0, 0};  // behind transparent parts of a picture file
  QString text;             // the text last typed for a text picture

  // From and to the program's settings.
  static PictureOptions Load();
  void Save() const;

  // The shaping these options give a picture, or the text picture `text`.
  PictureShaping Shaping(const std::optional<std::string>& text = std::nullopt) const;

  // The picture's name with the options in force: "cat.png + caption, LSB"
  // (a caption only where it applies).
  QString Decorate(const QString& name, const std::optional<std::string>& text = {}) const;
};

// The name a text picture goes by: the text on one line, without the
// characters that would make a folder of it, with ".txt" (its sound is
// proposed as the same name with ".wav").
QString TextPictureName(const QString& text);

// How the picture-name line shows a text picture: the text in quotes.
QString TextPictureShown(const QString& text);

}  // namespace tessaro
