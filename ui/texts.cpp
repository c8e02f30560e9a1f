// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/texts.h"

#include <QStringList>
#include <cwchar>
#include <optional>

namespace tessaro {

QString ToQtFilter(const QString& filter) {
  const QStringList parts = filter.split(u'|');
  QStringList entries;
  // Pairs are taken as description then patterns; a trailing description with no patterns is
  // dropped, so "A|*.a|B" gives only "A (*.a)".
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString patterns = parts[i + 1];
    patterns.replace(u';', u' ');
    entries << parts[i] + " (" + patterns + ")";
  }
  return entries.join(";;");
}

QString AllPicturesEntry(const std::vector<std::string>& extensions) {
  QStringList patterns;
  for (const std::string& ext : extensions)
    patterns << "*." + QString::fromStdString(ext).toLower();
  return "All pictures (" + patterns.join(u' ') + ")";
}

QString ClipboardName(const QDateTime& now) {
  return now.toString("MMddHHmm") + ".clp";
}

QString WithFullStop(const QString& message) {
  // Only characters above '.' get a stop: "failed" becomes "failed.", while "done." and "ok!" stay
  // as they are, since '!' sorts before '.'.
  if (!message.isEmpty() && message.back() > u'.') return message + u'.';
  return message;
}

namespace {

// One line in the locale's multibyte encoding; nothing when it is not valid
// there.
std::optional<QString> FromLocale(const char* bytes, qsizetype size) {
  QString line;
  std::mbstate_t state{};
  while (size > 0) {
    wchar_t wide = 0;
    size_t used = std::mbrtowc(&wide, bytes, static_cast<size_t>(size), &state);
    // An invalid or cut-short sequence rejects the whole line, so the caller reads all of it as
    // Latin-1 rather than mixing encodings.
    if (used == static_cast<size_t>(-1) || used == static_cast<size_t>(-2)) return std::nullopt;
    // mbrtowc returns 0 for a NUL character, which still takes one byte.
    if (used == 0) used = 1;  // a NUL byte
    line += QString::fromWCharArray(&wide, 1);
    bytes += used;
    size -= static_cast<qsizetype>(used);
  }
  return line;
}

}  // namespace

QString DecodeHelpText(const QByteArray& bytes) {
  QString text;
  qsizetype start = 0;
  for (;;) {
    qsizetype end = start;
    while (end < bytes.size() && bytes[end] != '\n' && bytes[end] != '\r') ++end;
    const char* line = bytes.constData() + start;
    text += FromLocale(line, end - start).value_or(QString::fromLatin1(line, end - start));
    if (end == bytes.size()) return text;
    text += u'\n';
    // For "a\r\nb" the end is at 1 and the next line starts at 3, so CR LF gives a single line
    // break.
    start = end + (bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n' ? 2 : 1);
  }
}

}  // namespace tessaro
