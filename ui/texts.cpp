#include "ui/texts.h"

#include <QStringList>

namespace tessaro {

QString ToQtFilter(const QString& filter) {
  const QStringList parts = filter.split(u'|');
  QStringList entries;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString patterns = parts[i + 1];
    patterns.replace(u';', u' ');
    entries << parts[i] + " (" + patterns + ")";
  }
  return entries.join(";;");
}

QString FileNamePart(const QString& name) {
  qsizetype cut = -1;
  for (qsizetype i = 0; i < name.size(); ++i)
    if (name[i] == u'/' || name[i] == u'\\' || name[i] == u':') cut = i;
  return name.mid(cut + 1);
}

QString WaveNameFor(const QString& pictureName) {
  QString name = FileNamePart(pictureName);
  const qsizetype dot = name.lastIndexOf(u'.');
  if (dot >= 0) name.truncate(dot);
  return name + ".wav";
}

QString ClipboardName(const QDateTime& now) {
  return now.toString("MMddHHmm") + ".clp";
}

QString WithFullStop(const QString& message) {
  if (!message.isEmpty() && message.back() > u'.') return message + u'.';
  return message;
}

}  // namespace tessaro
