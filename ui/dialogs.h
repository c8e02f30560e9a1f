// SPDX-License-Identifier: GPL-3.0-or-later
// Every modal dialog the main window opens goes through this one seam, so a
// test can answer them and each handler runs end to end without a person.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>
#include <optional>
#include <vector>

#include "picture/facility.h"

class QLabel;

namespace tessaro {

class Dialogs {
 public:
  virtual ~Dialogs() = default;

  // The open dialog. `dir` is the folder to start in (empty: the dialog's
  // own choice; a full `currentName` takes its folder). `filter` is in Qt's
  // form; `selectedFilter` is the entry to start with and, on confirmation,
  // the entry that was chosen.
  virtual std::optional<QString> openPicture(const QString& currentName, const QString& dir,
                                             const QString& filter, QString& selectedFilter) = 0;
  // The save dialog for the sound: proposed file name and starting folder.
  virtual std::optional<QString> saveWave(const QString& proposedName, const QString& dir) = 0;
  // A one-line prompt; nothing when cancelled. This one and the messages and
  // the question below come up over `over` where it is given (a tool window
  // asking), else over the main window.
  virtual std::optional<QString> askName(const QString& caption, const QString& prompt,
                                         const QString& text, QWidget* over = nullptr) = 0;
  virtual void information(const QString& text, QWidget* over = nullptr) = 0;
  virtual void error(const QString& text, QWidget* over = nullptr) = 0;
  // The choice of one image of an icon or cursor file.
  virtual std::optional<int> chooseIcon(const std::vector<IconEntry>& entries,
                                        Rgb& transparent) = 0;
  // The open dialog for a recording, with no picture preview: `filter` in
  // Qt's form, the rest as for a picture. It and the save dialog for a
  // picture (PNG: proposed file name and folder) come up over `over` too.
  virtual std::optional<QString> openRecording(const QString& currentName, const QString& dir,
                                               const QString& filter, QWidget* over = nullptr) = 0;
  virtual std::optional<QString> savePicture(const QString& proposedName, const QString& dir,
                                             QWidget* over = nullptr) = 0;
  // A colour, starting from `current`.
  virtual std::optional<Rgb> chooseColour(Rgb current) = 0;
  // A question with a button for each choice and Cancel: the index of the
  // choice taken, nothing when cancelled.
  virtual std::optional<int> choose(const QString& title, const QString& text,
                                    const QStringList& choices, QWidget* over = nullptr) = 0;
};

// The dialogs a person sees. The open dialog's preview reads through
// `facility`, so every format it knows previews; nothing means no preview.
class QtDialogs : public Dialogs {
 public:
  explicit QtDialogs(QWidget* parent, const PictureFacility* facility = nullptr)
      : parent_(parent), facility_(facility) {}

  std::optional<QString> openPicture(const QString& currentName, const QString& dir,
                                     const QString& filter, QString& selectedFilter) override;
  std::optional<QString> saveWave(const QString& proposedName, const QString& dir) override;
  std::optional<QString> askName(const QString& caption, const QString& prompt, const QString& text,
                                 QWidget* over = nullptr) override;
  void information(const QString& text, QWidget* over = nullptr) override;
  void error(const QString& text, QWidget* over = nullptr) override;
  std::optional<int> chooseIcon(const std::vector<IconEntry>& entries, Rgb& transparent) override;
  std::optional<QString> openRecording(const QString& currentName, const QString& dir,
                                       const QString& filter, QWidget* over = nullptr) override;
  std::optional<QString> savePicture(const QString& proposedName, const QString& dir,
                                     QWidget* over = nullptr) override;
  std::optional<Rgb> chooseColour(Rgb current) override;
  std::optional<int> choose(const QString& title, const QString& text, const QStringList& choices,
                            QWidget* over = nullptr) override;

 private:
  QWidget* parent_;
  const PictureFacility* facility_;
};

// The width a dialog needs so that a window manager's title bar shows its
// whole title beside the icon and the close box.
int TitleRoom(const QString& title);

// The open dialog's preview pane: a thumbnail of the file under the cursor
// and its size in pixels, or nothing for a file no reader takes.
class PicturePreview : public QWidget {
 public:
  PicturePreview(const PictureFacility& facility, QWidget* parent);
  void Show(const QString& path);

 private:
  const PictureFacility& facility_;
  QLabel* image_;
  QLabel* size_;
};

// "Icon 32 x 32 8 bit", as the icon selection lists an image.
QString IconEntryText(const IconEntry& e);

}  // namespace tessaro
