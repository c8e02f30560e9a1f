// SPDX-License-Identifier: GPL-3.0-or-later
// The window in a working directory that is read-only, full or has no lock
// to give, and a save to a full disk: every failure is reported with its
// reason, nothing is shown as saved, and what was already saved survives.
#include <sys/wait.h>
#include <unistd.h>

#include <QToolButton>
#include <functional>

#include "core/worklock.h"

#include "../core/scratch_fs.h"
#include "ui_support.h"

namespace tessaro::testing {
namespace {

// The window started in a place of the test's choosing.
class WorkingDir : public WindowTest {
 protected:
  void StartIn(const std::string& dir) {
    form_.reset();
    QDir::setCurrent(QString::fromStdString(dir));
    form_ = std::make_unique<TForm10>(&dialogs_);
    form_->SetSeed(1);
    form_->show();
  }
};

// A read-only working directory takes no working file: the window keeps
// them in a folder of its own, says so once, and opens pictures as ever.
TEST_F(WorkingDir, ReadOnlyDirectoryGetsAPrivateFolder) {
  test::ReadOnlyDir dir({});
  if (!dir.ok()) GTEST_SKIP() << dir.why();
  StartIn(dir.dir());
  Wait(50);
  const QString own = QString::fromStdString(form_->WorkingFilesDir());
  EXPECT_NE(QDir(own).canonicalPath(), QDir(QString::fromStdString(dir.dir())).canonicalPath());
  ASSERT_EQ(dialogs_.infos.size(), 1u);
  EXPECT_TRUE(dialogs_.infos[0].startsWith("The working files cannot be kept in " +
                                           QString::fromStdString(dir.dir())))
      << dialogs_.infos[0].toStdString();
  Open(Gradient());
  EXPECT_TRUE(dialogs_.errors.empty()) << dialogs_.errors[0].toStdString();
  EXPECT_TRUE(QFile::exists(own + "/tmpwfrxr.bmp"));
  EXPECT_TRUE(form_->SpeedButton2->isEnabled());
  Wait(250);
  EXPECT_EQ(dialogs_.infos.size(), 1u);
  form_->close();
  EXPECT_FALSE(QFileInfo::exists(own));
}

// Something at the lock file's name that is no lock (a folder, a link)
// leaves the window no lock: it works in a folder of its own, as a second
// window does, and the working files there stay untouched.
TEST_F(WorkingDir, ALockFileThatIsNoneGetsAPrivateFolder) {
  const struct {
    const char* what;
    std::function<void(const QString&)> make;
  } cases[] = {
      {"a folder", [](const QString& at) { QDir().mkpath(at); }},
      {"a link", [](const QString& at) { QFile::link("elsewhere", at); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QTemporaryDir place;
    const QString lock = QDir(place.path()).filePath(WorkLockName);
    c.make(lock);
    WriteAll(QDir(place.path()).filePath("tmpwfrxr.bmp"), "another window's grey picture");
    StartIn(place.path().toStdString());
    EXPECT_NE(QString::fromStdString(form_->WorkingFilesDir()), place.path());
    Open(Gradient());
    EXPECT_TRUE(dialogs_.errors.empty()) << dialogs_.errors[0].toStdString();
    form_->close();
    EXPECT_EQ(ReadAll(QDir(place.path()).filePath("tmpwfrxr.bmp")),
              "another window's grey picture");
    form_.reset();
    dialogs_.infos.clear();
  }
}

// The next window to hold a working directory's lock removes the private
// folders of windows that are gone, and only those.
TEST_F(WorkingDir, PrivateFoldersOfGoneWindowsAreRemoved) {
  QTemporaryDir temp;
  const QByteArray oldTemp = qgetenv("TMPDIR");
  qputenv("TMPDIR", temp.path().toLocal8Bit());
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);
  const QString left = temp.path() + "/tessaro-window-" + QString::number(gone) + "-abc123";
  const QString alive = temp.path() + "/tessaro-window-" + QString::number(getppid()) + "-def456";
  const QString other = temp.path() + "/tessaro-window-notes";
  for (const QString& d : {left, alive, other}) {
    QDir().mkpath(d);
    WriteAll(d + "/tmpwfrxr.bmp", "grey");
  }
  QTemporaryDir place;
  StartIn(place.path().toStdString());
  EXPECT_EQ(QString::fromStdString(form_->WorkingFilesDir()), place.path());
  EXPECT_FALSE(QFileInfo::exists(left));
  EXPECT_TRUE(QFileInfo::exists(alive + "/tmpwfrxr.bmp"));
  EXPECT_TRUE(QFileInfo::exists(other + "/tmpwfrxr.bmp"));
  form_.reset();
  qputenv("TMPDIR", oldTemp);
  if (oldTemp.isNull()) qunsetenv("TMPDIR");
}

TEST_F(WorkingDir, FullDirectoryCannotTakeTheSound) {
  test::ScratchMount disk(256);
  if (!disk.ok()) GTEST_SKIP() << disk.why();
  StartIn(disk.dir());
  Open(Gradient());  // the grey file still fits
  ASSERT_TRUE(dialogs_.errors.empty()) << dialogs_.errors[0].toStdString();
  ASSERT_TRUE(form_->SpeedButton2->isEnabled());
  ASSERT_TRUE(disk.Fill(8 * 1024));

  form_->SpeedButton2Click();  // 30 s of sound need 661 KB
  ASSERT_EQ(dialogs_.errors.size(), 1u);
  EXPECT_TRUE(dialogs_.errors[0].contains("tessaroz.tmp")) << dialogs_.errors[0].toStdString();
  EXPECT_TRUE(dialogs_.saves.empty());
  EXPECT_EQ(form_->Label16->text(), "---");
  EXPECT_FALSE(QFile::exists(QString::fromStdString(disk.File("tessaroz.tmp"))));
  EXPECT_TRUE(form_->SpeedButton2->isVisible());
}

TEST_F(WorkingDir, SaveToAFullDiskKeepsTheFileThatWasThere) {
  test::ScratchMount disk(256);
  if (!disk.ok()) GTEST_SKIP() << disk.why();
  const QString old = QString::fromStdString(disk.File("old.wav"));
  WriteAll(old, "the sound saved yesterday");
  ASSERT_TRUE(disk.Fill(8 * 1024));

  Open(Gradient());
  dialogs_.saveAnswers.push_back(old);
  form_->SpeedButton2Click();
  ASSERT_EQ(dialogs_.errors.size(), 1u);
  // The system's reason, not "Unknown error".
  EXPECT_EQ(dialogs_.errors[0], "Cannot write file " + old + ": No space left on device.");
  EXPECT_EQ(form_->Label16->text(), "---");
  EXPECT_EQ(ReadAll(old), "the sound saved yesterday");
  EXPECT_FALSE(Exists("tessaroz.tmp"));
  EXPECT_EQ(QDir(QString::fromStdString(disk.dir())).entryList(QDir::Files),
            (QStringList{"filler", "old.wav"}));
}

}  // namespace
}  // namespace tessaro::testing
