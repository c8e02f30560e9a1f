// SPDX-License-Identifier: GPL-3.0-or-later
// The folders the file dialogs show. Started from the desktop's menu, the
// launcher makes the program work in a hidden per-user folder; the user's
// pictures and sounds belong in the user's own folders, so there the
// dialogs start where the user keeps them, remembered between runs. Started
// in a folder by hand, the dialogs start in that working folder.
#pragma once

#include <QString>
#include <memory>

class QSettings;

namespace tessaro {

// The launcher names the working folder it chose in this variable.
inline constexpr const char* LauncherFolderVariable = "TESSARO_LAUNCHED_IN";

// The program's own settings file (QSettings, per user).
std::unique_ptr<QSettings> OpenSettings();

class Places {
 public:
  // `workDir`: the working folder the program started in.
  explicit Places(const QString& workDir);

  // Whether the launcher chose the working folder (not the user).
  bool FromLauncher() const { return fromLauncher_; }

  // Where the open dialog starts; empty leaves it to the dialog (the
  // working folder).
  QString OpenDir() const;
  // Where the save dialog starts for the sound of the current picture:
  // `picturePath` when it was read from a file, nothing for a pasted or
  // text picture.
  QString SaveDir(const QString& picturePath) const;

  // A picture was read from `path` / a sound saved as `path` (for a pasted
  // or text picture when `picturePath` is empty).
  void PictureRead(const QString& path);
  void SoundSaved(const QString& path, const QString& picturePath);

 private:
  QString workDir_;
  bool fromLauncher_ = false;
};

}  // namespace tessaro
