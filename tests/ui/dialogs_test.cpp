// SPDX-License-Identifier: GPL-3.0-or-later
// The real dialogs behind the seam, answered by a timer while they are up.
#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>

#include "ui/dialogs.h"
#include "ui_support.h"

namespace tessaro::testing {
namespace {

// Hands the modal dialog, once it is up, to `act`; a dialog that `act`
// left open (a failed check) is cancelled, so nothing hangs.
void WhenModal(std::function<void(QWidget*)> act) {
  // The timer is parented to the application, not to the caller's stack. It keeps ticking inside
  // the dialog's own event loop, and deleteLater removes it safely from within its own timeout
  // slot.
  auto* poll = new QTimer(qApp);
  QObject::connect(poll, &QTimer::timeout, [poll, act] {
    // Until the dialog's exec loop has shown it there is no active modal widget, and each tick
    // simply does nothing.
    if (QWidget* w = QApplication::activeModalWidget()) {
      // The timer is stopped before `act` runs, so the same dialog is handed over once only.
      poll->stop();
      poll->deleteLater();
      act(w);
      // If `act` returned early through a failed ASSERT, the dialog is still showing. Rejecting it
      // ends the exec loop the test is blocked in, so the next check runs.
      if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) d->reject();
    }
  });
  // The timer is armed before the dialog call, which then blocks in its own loop; the 10 ms ticks
  // are served from inside that loop.
  poll->start(10);
}

// Collects the text of every button under the widget, button-box ones included. Tests can then
// check which buttons are offered whatever the layout.
QStringList ButtonTexts(QWidget* w) {
  QStringList texts;
  for (auto* b : w->findChildren<QAbstractButton*>()) texts << b->text();
  return texts;
}

// `dialogs_` is declared after `parent_` and `facility_` because members are built in declaration
// order and it takes their addresses.
class RealDialogs : public ::testing::Test {
 protected:
  QWidget parent_;
  PictureFacility facility_;
  QtDialogs dialogs_{&parent_, &facility_};
};

TEST_F(RealDialogs, NamePromptTakesUpTo255CharactersStartingSelected) {
  WhenModal([](QWidget* w) {
    EXPECT_EQ(w->windowTitle(), "Tessaro   Picture from clipboard...");
    // The dialog must be at least as wide as TitleRoom gives for its title.
    EXPECT_GE(w->width(), TitleRoom(w->windowTitle()));
    auto* edit = w->findChild<QLineEdit*>();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->maxLength(), 255);
    // The proposed name starts fully selected, so typing replaces it.
    EXPECT_EQ(edit->selectedText(), "12251530.clp");
    edit->setText("sunset");
    qobject_cast<QDialog*>(w)->accept();
  });
  // askName blocks until the timer's callback accepts the dialog. The edited text, not the
  // proposal, comes back.
  EXPECT_EQ(dialogs_.askName("Tessaro   Picture from clipboard...",
                             "Type a name for this picture, or click OK.", "12251530.clp"),
            "sunset");

  // Cancelling gives nullopt rather than the proposed text.
  WhenModal([](QWidget* w) { qobject_cast<QDialog*>(w)->reject(); });
  EXPECT_EQ(dialogs_.askName("c", "p", "t"), std::nullopt);
}

TEST_F(RealDialogs, IconChoiceListsEveryImage) {
  // The first field picks the label: false lists as "Icon", true as "Cursor". The rest are width,
  // height and bits, e.g. {false, 32, 32, 8} is listed as "Icon 32 x 32 8 bit".
  const std::vector<IconEntry> entries = {{false, 32, 32, 8}, {true, 16, 16, 1}};
  Rgb transparent{255, 0, 255};
  WhenModal([](QWidget* w) {
    EXPECT_EQ(w->windowTitle(), "Select icon to import from file");
    EXPECT_GE(w->width(), TitleRoom(w->windowTitle()));
    auto* list = w->findChild<QListWidget*>();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(0)->text(), "Icon 32 x 32 8 bit");
    EXPECT_EQ(list->item(1)->text(), "Cursor 16 x 16 1 bit");
    const QStringList buttons = ButtonTexts(w);
    EXPECT_TRUE(buttons.contains("Transparent color"));
    EXPECT_TRUE(buttons.contains("&Ok"));
    EXPECT_TRUE(buttons.contains("&Cancel"));
    // Row 1 is selected and Ok clicked, so chooseIcon returns that row's index.
    list->setCurrentRow(1);
    for (auto* b : w->findChildren<QPushButton*>())
      if (b->text() == "&Ok") b->click();
  });
  EXPECT_EQ(dialogs_.chooseIcon(entries, transparent), 1);
  // With the transparent-colour button never pressed, the colour passed in stays as it was.
  EXPECT_EQ(transparent, (Rgb{255, 0, 255}));

  WhenModal([](QWidget* w) {
    for (auto* b : w->findChildren<QPushButton*>())
      if (b->text() == "&Cancel") b->click();
  });
  EXPECT_EQ(dialogs_.chooseIcon(entries, transparent), std::nullopt);
}

TEST_F(RealDialogs, SaveDialogKeepsATypedNameAsTyped) {
  QTemporaryDir dir;
  WhenModal([&](QWidget* w) {
    auto* d = qobject_cast<QFileDialog*>(w);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->nameFilters(), QStringList{"Wave files (*.wav)"});
    // With no default suffix, the typed "song" comes back without ".wav" appended.
    EXPECT_EQ(d->defaultSuffix(), "");
    // Overwrite confirmation stays on.
    EXPECT_FALSE(d->testOption(QFileDialog::DontConfirmOverwrite));
    EXPECT_EQ(d->directory().canonicalPath(), QDir(dir.path()).canonicalPath());
    d->selectFile("song");
    static_cast<QDialog*>(d)->accept();  // as the Open / Save button does
  });
  const auto chosen = dialogs_.saveWave("cat.wav", dir.path());
  ASSERT_TRUE(chosen);
  EXPECT_EQ(QFileInfo(*chosen).fileName(), "song");
}

TEST_F(RealDialogs, OpenDialogOffersTheFilterAndTakesAnyTypedName) {
  QTemporaryDir dir;
  // The second and third labels already end in a pattern of their own. The dialog shows the
  // selected one shorn of its trailing pattern list, yet `selected` returns in the full form
  // handed in.
  const QString filter = "All (*.jpg *.bmp);;Bitmaps (*.bmp) (*.bmp);;Gif(*.gif) (*.gif)";
  QString selected = "Bitmaps (*.bmp) (*.bmp)";
  WhenModal([&](QWidget* w) {
    auto* d = qobject_cast<QFileDialog*>(w);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->nameFilters().size(), 3);
    EXPECT_EQ(d->selectedNameFilter(), "Bitmaps (*.bmp)");  // shown without its patterns
    d->selectNameFilter("Gif(*.gif) (*.gif)");
    d->selectFile(QDir(dir.path()).filePath("typed.pcx"));  // need not exist
    static_cast<QDialog*>(d)->accept();                     // as the Open / Save button does
  });
  // `selected` is passed by reference and is overwritten with the filter picked in the dialog.
  const auto chosen = dialogs_.openPicture("", "", filter, selected);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(QFileInfo(*chosen).fileName(), "typed.pcx");
  EXPECT_EQ(selected, "Gif(*.gif) (*.gif)");
}

// A recording's open dialog: its own title, no picture preview, over the
// tool window asking, starting in the folder given.
TEST_F(RealDialogs, RecordingOpenDialogIsItsOwnOverTheWindowAsking) {
  QTemporaryDir dir;
  QWidget tool;
  const QString filter = "Recordings (WAV) (*.wav);;All files (*)";
  WhenModal([&](QWidget* w) {
    auto* d = qobject_cast<QFileDialog*>(w);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->windowTitle(), "Open recording");
    // The dialog's parent is the tool window passed last, not `parent_`.
    EXPECT_EQ(d->parentWidget(), &tool);
    // No child named PicturePreview means this dialog has no picture preview pane.
    EXPECT_EQ(d->findChild<QWidget*>("PicturePreview"), nullptr);
    // The filter string maps one-to-one onto name filters, split at ";;".
    EXPECT_EQ(d->nameFilters(), filter.split(";;"));
    EXPECT_EQ(d->acceptMode(), QFileDialog::AcceptOpen);
    EXPECT_EQ(d->directory().canonicalPath(), QDir(dir.path()).canonicalPath());
    // A name outside the offered filters is still returned.
    d->selectFile(QDir(dir.path()).filePath("heard.flac"));
    static_cast<QDialog*>(d)->accept();
  });
  const auto chosen = dialogs_.openRecording("", dir.path(), filter, &tool);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(QFileInfo(*chosen).fileName(), "heard.flac");

  // savePicture is parented to the tool window too, and a rejected dialog yields nullopt.
  WhenModal([&](QWidget* w) {
    EXPECT_EQ(w->parentWidget(), &tool);
    qobject_cast<QDialog*>(w)->reject();
  });
  EXPECT_EQ(dialogs_.savePicture("a-waterfall.png", dir.path(), &tool), std::nullopt);
}

// A pasted picture's name (no folder of its own) is offered in the folder
// given; a full name takes its own folder.
TEST_F(RealDialogs, OpenDialogStartsInTheFolderGiven) {
  QTemporaryDir start, other;
  // A bare name starts in the folder given; a name with a folder starts in its own folder.
  for (const auto& [name, expected] :
       {std::pair{QString("12251530.clp"), start.path()},
        std::pair{QDir(other.path()).filePath("cat.png"), other.path()}}) {
    // The structured binding is copied into the lambda through an init-capture.
    WhenModal([&, expected = expected](QWidget* w) {
      auto* d = qobject_cast<QFileDialog*>(w);
      ASSERT_NE(d, nullptr);
      EXPECT_EQ(d->directory().canonicalPath(), QDir(expected).canonicalPath());
      d->reject();
    });
    QString selected;
    EXPECT_EQ(dialogs_.openPicture(name, start.path(), "All (*)", selected), std::nullopt);
  }
}

// The file under the cursor previews through the picture facility, with its
// size; a file no reader takes shows nothing.
TEST_F(RealDialogs, OpenDialogPreviewsTheFileUnderTheCursor) {
  QTemporaryDir dir;
  const QString picture = QDir(dir.path()).filePath("wide.png");
  // A 64 x 32 red image lets the test check both the preview's size text and its colour.
  QImage img(64, 32, QImage::Format_RGB32);
  img.fill(Qt::red);
  ASSERT_TRUE(img.save(picture));
  const QString text = QDir(dir.path()).filePath("notes.txt");
  WriteAll(text, "not a picture");
  WhenModal([&](QWidget* w) {
    auto* d = qobject_cast<QFileDialog*>(w);
    ASSERT_NE(d, nullptr);
    // The preview labels live only in Qt's own dialog, not a native one.
    EXPECT_TRUE(d->testOption(QFileDialog::DontUseNativeDialog));
    auto* size = d->findChild<QLabel*>("PreviewSize");
    auto* image = d->findChild<QLabel*>("PreviewImage");
    ASSERT_TRUE(size && image);
    EXPECT_TRUE(size->isVisible());
    // Emitting currentChanged by hand stands in for the cursor moving. The checks right after rely
    // on the labels updating before emit returns.
    emit d->currentChanged(picture);
    EXPECT_EQ(size->text(), "64 x 32");
    EXPECT_EQ(image->pixmap().size(), QSize(64, 32));
    EXPECT_EQ(image->pixmap().toImage().pixelColor(10, 10), QColor(Qt::red));
    // A file no reader takes clears both the size text and the pixmap.
    emit d->currentChanged(text);
    EXPECT_EQ(size->text(), "");
    EXPECT_TRUE(image->pixmap().isNull());
    // A missing file clears the size text as well.
    emit d->currentChanged(QDir(dir.path()).filePath("gone.png"));
    EXPECT_EQ(size->text(), "");
    d->reject();
  });
  QString selected;
  EXPECT_EQ(dialogs_.openPicture("", "", "All (*)", selected), std::nullopt);
}

TEST_F(RealDialogs, MessageBoxesCarryTheirTitles) {
  // Each row pairs a Dialogs call with the title and icon its message box must carry.
  const struct {
    const char* title;
    QMessageBox::Icon icon;
    std::function<void(Dialogs&)> show;
  } boxes[] = {
      {"Information", QMessageBox::Information,
       [](Dialogs& d) { d.information("Nothing to paste !"); }},
      {"Tessaro", QMessageBox::Critical, [](Dialogs& d) { d.error("Nothing to paste !"); }},
  };
  for (const auto& b : boxes) {
    // `b` is captured by reference, which holds because `show` blocks within this same iteration.
    WhenModal([&](QWidget* w) {
      auto* box = qobject_cast<QMessageBox*>(w);
      ASSERT_NE(box, nullptr);
      EXPECT_EQ(box->windowTitle(), b.title);
      EXPECT_GE(box->width(), TitleRoom(b.title));
      EXPECT_EQ(box->icon(), b.icon);
      EXPECT_EQ(box->text(), "Nothing to paste !");
      // Each box offers Ok alone.
      EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
      box->accept();
    });
    b.show(dialogs_);
  }
}

}  // namespace
}  // namespace tessaro::testing
