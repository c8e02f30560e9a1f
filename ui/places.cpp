// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/places.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace tessaro {
namespace {

constexpr const char* PicturesKey = "folders/pictures";
constexpr const char* SoundsKey = "folders/sounds";

bool IsFolder(const QString& path) {
  return !path.isEmpty() && QFileInfo(path).isDir();
}

// The first of the folders that exists, else the home folder.
QString FirstFolder(std::initializer_list<QString> folders) {
  for (const QString& f : folders)
    if (IsFolder(f)) return f;
  return QDir::homePath();
}

QString Remembered(const char* key) {
  return OpenSettings()->value(key).toString();
}

}  // namespace

std::unique_ptr<QSettings> OpenSettings() {
  return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, "tessaro",
                                     "tessaro");
}

Places::Places(const QString& workDir) : workDir_(workDir) {
  const QString chosen = qEnvironmentVariable(LauncherFolderVariable);
  fromLauncher_ = !chosen.isEmpty() && QFileInfo(chosen).exists() &&
                  QFileInfo(chosen).canonicalFilePath() == QFileInfo(workDir).canonicalFilePath();
}

QString Places::OpenDir() const {
  if (!fromLauncher_) return {};
  return FirstFolder({Remembered(PicturesKey),
                      QStandardPaths::writableLocation(QStandardPaths::PicturesLocation)});
}

QString Places::SaveDir(const QString& picturePath) const {
  if (!fromLauncher_) return workDir_;
  // A picture's folder that takes no files (a system folder, a mount read
  // only) is no place for its sound.
  if (!picturePath.isEmpty()) {
    const QFileInfo folder(QFileInfo(picturePath).absolutePath());
    if (folder.isDir() && folder.isWritable()) return folder.filePath();
  }
  return FirstFolder(
      {Remembered(SoundsKey), QStandardPaths::writableLocation(QStandardPaths::MusicLocation)});
}

void Places::PictureRead(const QString& path) {
  if (fromLauncher_) OpenSettings()->setValue(PicturesKey, QFileInfo(path).absolutePath());
}

void Places::SoundSaved(const QString& path, const QString& picturePath) {
  // Only the folder chosen for a picture without one of its own is kept:
  // the next pasted picture's sound goes there too.
  if (fromLauncher_ && picturePath.isEmpty())
    OpenSettings()->setValue(SoundsKey, QFileInfo(path).absolutePath());
}

}  // namespace tessaro
