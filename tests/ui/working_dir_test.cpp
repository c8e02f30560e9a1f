// The window in a working directory that is read-only or full, and a save to
// a full disk: every failure is reported, nothing is shown as saved, and what
// was already saved survives.
#include <QToolButton>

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

TEST_F(WorkingDir, ReadOnlyDirectoryCannotTakeTheGreyFile) {
  test::ReadOnlyDir dir({});
  if (!dir.ok()) GTEST_SKIP() << dir.why();
  StartIn(dir.dir());
  Open(Gradient());
  ASSERT_EQ(dialogs_.errors.size(), 1u);
  EXPECT_EQ(dialogs_.errors[0],
            "Cannot create file " + QString::fromStdString(dir.File("tmpwfrxr.bmp")) + ".");
  EXPECT_FALSE(form_->SpeedButton2->isEnabled());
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
  EXPECT_EQ(form_->Label16->text(), "---");
  EXPECT_EQ(ReadAll(old), "the sound saved yesterday");
  EXPECT_FALSE(Exists("tessaroz.tmp"));
  EXPECT_EQ(QDir(QString::fromStdString(disk.dir())).entryList(QDir::Files),
            (QStringList{"filler", "old.wav"}));
}

}  // namespace
}  // namespace tessaro::testing
