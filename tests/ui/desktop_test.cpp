// SPDX-License-Identifier: GPL-3.0-or-later
// How the program meets the desktop: the folders its file dialogs start in
// (from the menu's launcher, or started by hand), the open dialog's "All
// pictures", dropped files, --help without a display.
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrl>

#include "ui/places.h"
#include "ui/texts.h"
#include "ui_support.h"

namespace tessaro::testing {
namespace {

// Where a user keeps things: pictures in a folder of their own, the XDG
// music and pictures folders of a home made for the test.
class Folders : public WindowTest {
 protected:
  void BeforeStart() override {
    ASSERT_TRUE(home_.isValid());
    OpenSettings()->clear();
    for (const char* d : {"config", "Music", "Pictures", "pics", "elsewhere"})
      QDir(home_.path()).mkpath(d);
    WriteAll(Home("config/user-dirs.dirs"), ("XDG_MUSIC_DIR=\"" + Home("Music") +
                                             "\"\nXDG_PICTURES_DIR=\"" + Home("Pictures") + "\"\n")
                                                .toUtf8());
    oldConfig_ = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", Home("config").toUtf8());
    if (launcher_) qputenv(LauncherFolderVariable, launcherFolder_.toUtf8());
  }
  void TearDown() override {
    WindowTest::TearDown();
    qunsetenv(LauncherFolderVariable);
    qputenv("XDG_CONFIG_HOME", oldConfig_);
    OpenSettings()->clear();
  }

  QString Home(const QString& name) const { return QDir(home_.path()).filePath(name); }

  // A picture the levels pass, in the user's own folder.
  QString UsersPicture() {
    const QString path = Home("pics/cat.png");
    WritePicture(path, 320, 240, [](int x, int) {
      return Grey(x < 32 ? 20 : x >= 288 ? 230 : 120);
    });
    return path;
  }

  void Paste() {
    QImage image(320, 200, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgb(x * 255 / 319, 90, y));
    QGuiApplication::clipboard()->setImage(image);
    dialogs_.nameAnswers.push_back(QString("pasted"));
    form_->SpeedButton3Click();
  }

  // The folder the save dialog starts in for the current picture; the
  // sound is saved as `saveAs` when given.
  QString SaveDir(std::optional<QString> saveAs = std::nullopt) {
    Wait(150);
    dialogs_.saveAnswers.push_back(saveAs);
    form_->SpeedButton2Click();
    EXPECT_TRUE(dialogs_.errors.empty()) << dialogs_.errors[0].toStdString();
    return dialogs_.saves.empty() ? QString("(no save dialog)") : dialogs_.saves.back().dir;
  }

  void Restart() {
    help_.reset();
    form_.reset();
    form_ = std::make_unique<TForm10>(&dialogs_);
    form_->SetSeed(1);
    form_->show();
  }

  bool launcher_ = true;
  QString launcherFolder_ = work_.path();
  QTemporaryDir home_;
  QByteArray oldConfig_;
};

TEST_F(Folders, FromTheLauncherTheDialogsShowTheUsersFolders) {
  ASSERT_EQ(form_->TrackBar5->value(), 30);
  form_->TrackBar5->setValue(1);
  // The first open dialog: the pictures folder.
  form_->SpeedButton1Click();
  ASSERT_EQ(dialogs_.opens.size(), 1u);
  EXPECT_EQ(dialogs_.opens[0].dir, Home("Pictures"));

  // A picture opened from the user's folder: its sound is proposed there.
  Open(UsersPicture());
  EXPECT_EQ(SaveDir(), Home("pics"));

  // A pasted picture has no folder: the music folder; the folder its sound
  // went to is proposed for the next one.
  Paste();
  EXPECT_EQ(SaveDir(Home("Music/pasted.wav")), Home("Music"));
  QDir(home_.path()).mkpath("radio");
  Paste();
  EXPECT_EQ(SaveDir(Home("radio/second.wav")), Home("Music"));
  EXPECT_TRUE(QFile::exists(Home("radio/second.wav")));
  Paste();
  EXPECT_EQ(SaveDir(), Home("radio"));
  // Folders that went away: the music folder, else the home folder.
  QDir(Home("radio")).removeRecursively();
  Paste();
  EXPECT_EQ(SaveDir(), Home("Music"));
  QDir(Home("Music")).removeRecursively();
  Paste();
  EXPECT_EQ(SaveDir(), QDir::homePath());

  // The waterfall view's Open... for a recording: where sounds go, not the
  // hidden working folder.
  QDir(home_.path()).mkpath("Music");
  form_->WaterfallTool()->OpenRecording();
  ASSERT_EQ(dialogs_.recordingOpens.size(), 1u);
  EXPECT_EQ(dialogs_.recordingOpens.back().dir, Home("Music"));

  // The next run's open dialog starts where the last picture came from.
  Restart();
  form_->SpeedButton1Click();
  EXPECT_EQ(dialogs_.opens.back().dir, Home("pics"));
  // Nothing of this is the working folder's business.
  EXPECT_EQ(QDir(work_.path()).entryList(QDir::Files), QStringList{"tmpwfrxr.bmp"});
}

// Started by hand (or by the launcher in a folder the user named), the
// dialogs work in the working folder, and no folder is remembered.
class HandStarted : public Folders, public ::testing::WithParamInterface<int> {
 protected:
  void BeforeStart() override {
    launcher_ = GetParam() != 0;  // 1: a launcher variable left over from another folder
    launcherFolder_ = Home("elsewhere");
    Folders::BeforeStart();
  }
};

TEST_P(HandStarted, DialogsWorkInTheWorkingFolder) {
  form_->TrackBar5->setValue(1);
  Open(UsersPicture());
  EXPECT_EQ(dialogs_.opens.back().dir, "");
  EXPECT_EQ(SaveDir(), work_.path());
  Paste();
  EXPECT_EQ(SaveDir(Home("Music/pasted.wav")), work_.path());
  Paste();
  EXPECT_EQ(SaveDir(), work_.path());
  // No folder; only the open dialog's entry, as every start keeps it.
  EXPECT_EQ(OpenSettings()->allKeys(), QStringList{"dialogs/openFilter"});
}

INSTANTIATE_TEST_SUITE_P(ByHand, HandStarted, ::testing::Values(0, 1));

// The fixed entries keep their order; "All pictures" comes last with every
// extension a reader takes, the JPEG 2000 plug-in's included.
TEST_F(Folders, OpenDialogEndsWithAllPictures) {
  form_->SpeedButton1Click();
  ASSERT_EQ(dialogs_.opens.size(), 1u);
  const QString filter = dialogs_.opens[0].filter;
  const QString fixed = ToQtFilter(PictureFilter);
  EXPECT_TRUE(filter.startsWith(fixed + ";;")) << filter.toStdString();
  EXPECT_EQ(dialogs_.opens[0].selected, fixed.section(";;", 0, 0));
  const QString all = filter.section(";;", -1);
  ASSERT_TRUE(all.startsWith("All pictures (")) << all.toStdString();
  QStringList patterns = all.mid(14).chopped(1).split(' ');
  for (const char* p : {"*.png", "*.pcx", "*.hips", "*.hip", "*.cur", "*.ico", "*.mng", "*.jp2",
                        "*.jpg", "*.jpeg", "*.jpe", "*.gif", "*.bmp"})
    EXPECT_TRUE(patterns.contains(p)) << p << " not in " << all.toStdString();
  EXPECT_EQ(patterns.removeDuplicates(), 0);
}

// A dropped file is only read: the action given back is Copy whatever was
// proposed, and a source that offers only Move is refused.
TEST_F(Folders, ADroppedFileIsCopiedNeverMoved) {
  const QString path = UsersPicture();
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(path)});
  const auto drop = [&](Qt::DropActions offered, Qt::DropAction proposed) {
    QDragEnterEvent enter(QPoint(300, 200), offered, &data, Qt::LeftButton, Qt::ShiftModifier);
    enter.setDropAction(proposed);
    QApplication::sendEvent(form_.get(), &enter);
    QDragMoveEvent move(QPoint(310, 200), offered, &data, Qt::LeftButton, Qt::ShiftModifier);
    move.setDropAction(proposed);
    QApplication::sendEvent(form_.get(), &move);
    QDropEvent dropped(QPointF(310, 200), offered, &data, Qt::LeftButton, Qt::ShiftModifier);
    dropped.setDropAction(proposed);
    QApplication::sendEvent(form_.get(), &dropped);
    EXPECT_EQ(enter.isAccepted(), move.isAccepted());
    EXPECT_EQ(enter.isAccepted(), dropped.isAccepted());
    return enter.isAccepted() ? std::optional(std::array{enter.dropAction(), move.dropAction(),
                                                         dropped.dropAction()})
                              : std::nullopt;
  };
  EXPECT_EQ(drop(Qt::MoveAction, Qt::MoveAction), std::nullopt);
  EXPECT_EQ(form_->PictureName, "");
  const auto copied = drop(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
  ASSERT_TRUE(copied);
  EXPECT_EQ(*copied, (std::array{Qt::CopyAction, Qt::CopyAction, Qt::CopyAction}));
  EXPECT_EQ(form_->PictureName, path);
  EXPECT_TRUE(QFile::exists(path));
}

// --help and --version answer without a display, from the program and
// through the launcher alike.
TEST(CommandLine, HelpAndVersionNeedNoDisplay) {
  QTemporaryDir home;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_STATE_HOME",
                        "TESSARO_WORKDIR", "XDG_RUNTIME_DIR"})
    env.remove(v);
  env.insert("HOME", home.path());
  const QString bin = TESSARO_BIN_DIR;
  for (const QString& program :
       {bin + "/tessaro", QDir(bin).filePath("../launcher/build/tessaro")}) {
    for (const QStringList& args : {QStringList{"--help"}, QStringList{"-h"},
                                    QStringList{"--version"}, QStringList{"-style", "x", "-v"}}) {
      QProcess p;
      p.setProcessEnvironment(env);
      p.start(program, args);
      ASSERT_TRUE(p.waitForFinished(30000)) << program.toStdString();
      const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
      const QString err = QString::fromLocal8Bit(p.readAllStandardError());
      const std::string what = (program + " " + args.join(' ') + ": " + err).toStdString();
      EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << what;
      EXPECT_EQ(p.exitCode(), 0) << what;
      if (args.contains("--help") || args.contains("-h")) {
        EXPECT_TRUE(out.startsWith("Usage: tessaro [options] [picture]\n"))
            << what << out.toStdString();
        EXPECT_TRUE(out.contains("--version")) << what;
      } else {
        EXPECT_EQ(out, "Tessaro " TESSARO_VERSION "\n") << what;
      }
    }
  }
}

// A home that does not exist (a package builder's HOME=/nonexistent) is
// never made: the window opens a picture, which it would remember in its
// settings, and is ended; no folder of that home appears.
TEST(CommandLine, AMissingHomeIsNeverMade) {
  QTemporaryDir scratch;
  const QString home = scratch.filePath("missing");
  const QString work = scratch.filePath("work");
  ASSERT_TRUE(QDir().mkpath(work));
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* v : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME",
                        "XDG_RUNTIME_DIR", "TESSARO_LAUNCHED_IN"})
    env.remove(v);
  env.insert("HOME", home);
  env.insert("TESSARO_WORKDIR", work);
  env.insert("QT_QPA_PLATFORM", "offscreen");
  QProcess p;
  p.setProcessEnvironment(env);
  p.setWorkingDirectory(work);
  p.start(QString(TESSARO_BIN_DIR) + "/tessaro",
          {QString(TESSARO_FIXTURES) + "/png/rgb-interlaced.png"});
  ASSERT_TRUE(p.waitForStarted(30000));
  // The grey working picture shows the picture was opened.
  for (int i = 0; i < 300 && !QFile::exists(work + "/tmpwfrxr.bmp"); ++i) p.waitForFinished(100);
  EXPECT_TRUE(QFile::exists(work + "/tmpwfrxr.bmp")) << p.readAllStandardError().toStdString();
  p.terminate();
  ASSERT_TRUE(p.waitForFinished(30000));
  EXPECT_FALSE(QFileInfo::exists(home)) << home.toStdString() << " was made";
}

}  // namespace
}  // namespace tessaro::testing
