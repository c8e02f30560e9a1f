// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/pictureoptions.h"

#include <QColor>
#include <QSettings>
#include <QStringList>

#include "ui/places.h"

namespace tessaro {

// Keys never saved give the defaults: no caption, LSB off and a black background.
PictureOptions PictureOptions::Load() {
  const auto s = OpenSettings();
  PictureOptions o;
  o.caption = s->value("picture/caption").toString();
  o.lsb = s->value("picture/lsb", false).toBool();
  const QColor c(s->value("picture/background", "#000000").toString());
  // A stored colour Qt cannot parse leaves the background black.
  if (c.isValid())
    o.background = Rgb{static_cast<uint8_t>(c.red()), static_cast<uint8_t>(c.green()),
                       static_cast<uint8_t>(c.blue())};
  o.text = s->value("picture/text").toString();
  return o;
}

void PictureOptions::Save() const {
  const auto s = OpenSettings();
  s->setValue("picture/caption", caption);
  s->setValue("picture/lsb", lsb);
  // Saved as "#rrggbb", the form Load reads back.
  s->setValue("picture/background",
              QColor(background.r, background.g, background.b).name(QColor::HexRgb));
  s->setValue("picture/text", text);
}

PictureShaping PictureOptions::Shaping(const std::optional<std::string>& text) const {
  return PictureShaping{
      .text = text, .caption = caption.toStdString(), .lsb = lsb, .background = background};
}

QString PictureOptions::Decorate(const QString& name,
                                 const std::optional<std::string>& text) const {
  QStringList in;
  // Listed only where the shaping says the caption applies to this picture or text.
  if (Shaping(text).CaptionApplies()) in << "caption";
  if (lsb) in << "LSB";
  // Black is the default and goes unnamed.
  if (!(background == Rgb{0, 0, 0}))
    in << "background " + QColor(background.r, background.g, background.b).name(QColor::HexRgb);
  // For example, "cat.png" with LSB and a #102030 background gives "cat.png + LSB, background
  // #102030".
  return in.isEmpty() ? name : name + " + " + in.join(", ");
}

QString TextPictureName(const QString& text) {
  QString name;
  // The split is on a typed backslash followed by n, and each piece is followed by a space.
  for (const QString& line : text.split("\\n")) {
    for (const QChar c : line) {
      if (c == u'/' || c == u'\\' || c == u':')
        name += u'-';
      else if (c == u'\n' || c == u'\r' || c == u'\t')
        name += u' ';
      else if (c.isPrint())
        name += c;
    }
    name += u' ';
  }
  // For example, "CQ\nDE  X/Y" becomes "CQ DE X-Y". Cutting at 60 characters can leave a space at
  // the end, so the name is trimmed again.
  name = name.simplified().left(60).trimmed();
  // A text with nothing printable is named "text.txt".
  return (name.isEmpty() ? QString("text") : name) + ".txt";
}

QString TextPictureShown(const QString& text) {
  return "\"" + text + "\"";
}

}  // namespace tessaro
