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

QString ClipboardName(const QDateTime& now) {
  return now.toString("MMddHHmm") + ".clp";
}

QString WithFullStop(const QString& message) {
  if (!message.isEmpty() && message.back() > u'.') return message + u'.';
  return message;
}

}  // namespace tessaro
