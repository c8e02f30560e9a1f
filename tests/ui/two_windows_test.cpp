// SPDX-License-Identifier: GPL-3.0-or-later
// Two windows started in one working directory, the second in a process of
// its own: only the first uses the working files there.
#include <QProcess>
#include <QProcessEnvironment>

#include "core/worklock.h"
#include "picture/fit.h"
#include "picture/greyfile.h"
#include "ui_support.h"

namespace tessaro::testing {
namespace {

// The second window. Run only by SecondWindowKeepsToItsOwnFiles, in a
// process of its own, with TESSARO_TEST_DIR naming the shared directory.
TEST(SecondWindowProcess, DISABLED_Run) {
  const QString dir = qEnvironmentVariable("TESSARO_TEST_DIR");
  ASSERT_FALSE(dir.isEmpty());
  QDir::setCurrent(dir);
  ScriptedDialogs dialogs;
  auto form = std::make_unique<TForm10>(&dialogs);
  form->SetSeed(1);
  form->show();
  const QString own = QString::fromStdString(form->WorkingFilesDir());
  EXPECT_NE(QDir(own).canonicalPath(), QDir(dir).canonicalPath());
  // The user can tell this window from the first.
  EXPECT_TRUE(form->windowTitle().endsWith("  -  private working folder"))
      << form->windowTitle().toStdString();
  // Not over the first: the window manager places it.
  EXPECT_FALSE(form->testAttribute(Qt::WA_Moved));

  dialogs.openAnswers.push_back(QDir(dir).filePath("second.png"));
  form->SpeedButton1Click();
  Wait(150);
  form->TrackBar5->setValue(1);
  dialogs.saveAnswers.push_back(QDir(dir).filePath("second.wav"));
  form->SpeedButton2Click();
  EXPECT_TRUE(dialogs.errors.empty()) << dialogs.errors[0].toStdString();
  EXPECT_EQ(form->Label16->text(), QDir(dir).filePath("second.wav"));
  form->close();
  EXPECT_FALSE(QFileInfo::exists(own));
}

using TwoWindows = WindowTest;

TEST_F(TwoWindows, SecondWindowKeepsToItsOwnFiles) {
  EXPECT_EQ(form_->pos(), QPoint(143, 110));
  Open(Gradient());
  Wait(150);
  ASSERT_TRUE(dialogs_.errors.empty()) << dialogs_.errors[0].toStdString();
  const QByteArray grey = ReadAll(Work("tmpwfrxr.bmp"));
  WriteAll(Work("tessaroz.tmp"), "a sound being made");
  WritePicture(Work("second.png"), 300, 100, [](int x, int) { return Grey(x < 150 ? 0 : 255); });

  QTemporaryDir temp;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("TESSARO_TEST_DIR", work_.path());
  env.insert("TMPDIR", temp.path());
  env.insert("QT_QPA_PLATFORM", "offscreen");
  QProcess second;
  second.setProcessEnvironment(env);
  second.setProcessChannelMode(QProcess::MergedChannels);
  second.start(
      QCoreApplication::applicationFilePath(),
      {"--gtest_filter=SecondWindowProcess.DISABLED_Run", "--gtest_also_run_disabled_tests"});
  ASSERT_TRUE(second.waitForFinished(120000));
  const QString said = QString::fromLocal8Bit(second.readAll());
  EXPECT_EQ(second.exitCode(), 0) << said.toStdString();
  EXPECT_TRUE(said.contains("[  PASSED  ] 1 test")) << said.toStdString();

  // This window's files are as it left them; the second one's are gone.
  EXPECT_EQ(ReadAll(Work("tmpwfrxr.bmp")), grey);
  EXPECT_EQ(ReadAll(Work("tessaroz.tmp")), "a sound being made");
  EXPECT_TRUE(Exists("second.wav"));
  EXPECT_TRUE(QDir(temp.path())
                  .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
                  .filter("tessaro")
                  .isEmpty())
      << QDir(temp.path())
             .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
             .join(" ")
             .toStdString();
  Move(form_->TrackBar1, 150);
  EXPECT_TRUE(dialogs_.errors.empty()) << dialogs_.errors[0].toStdString();
  EXPECT_EQ(form_->Displayed.width, 125);

  // Once this window has gone, the next one uses the directory again.
  form_.reset();
  EXPECT_FALSE(Exists(WorkLockName));
  TForm10 next(&dialogs_);
  EXPECT_EQ(QDir(QString::fromStdString(next.WorkingFilesDir())).canonicalPath(),
            QDir(work_.path()).canonicalPath());
}

}  // namespace
}  // namespace tessaro::testing
