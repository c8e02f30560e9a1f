// SPDX-License-Identifier: GPL-3.0-or-later
// Pictures coming in: the open action's cancel and failure paths, icons,
// and the clipboard with its name prompt.
#include <signal.h>

#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QUrl>

#include "picture/fit.h"
#include "picture/greyfile.h"
#include "ui/texts.h"
#include "ui_support.h"

namespace tessaro::testing {
namespace {

using Sources = WindowTest;

TEST_F(Sources, CancellingTheFirstOpenChangesNothingButTheSliders) {
  form_->SpeedButton1Click();
  EXPECT_EQ(dialogs_.opens.size(), 1u);
  EXPECT_TRUE(dialogs_.errors.empty());
  EXPECT_EQ(form_->Label1->text(), "");
  EXPECT_EQ(form_->State.PicWidth, 0);
  EXPECT_EQ(form_->TrackBar1->value(), 100);  // assigned even while locked
  EXPECT_EQ(form_->TrackBar2->value(), 127);
  EXPECT_FALSE(form_->TrackBar1->isEnabled());
  EXPECT_FALSE(form_->Timer1->isActive());
}

TEST_F(Sources, CancellingALaterOpenRefitsTheCurrentPicture) {
  dialogs_.filterToChoose = "Bitmaps (*.bmp) (*.bmp)";
  const QString path = Gradient();
  Open(path);
  Move(form_->TrackBar1, 200);
  ASSERT_EQ(form_->TrackBar1->value(), 200);

  form_->SpeedButton1Click();
  ASSERT_EQ(dialogs_.opens.size(), 2u);
  EXPECT_EQ(dialogs_.opens[1].currentName, path);
  EXPECT_EQ(dialogs_.opens[1].selected, "Bitmaps (*.bmp) (*.bmp)");
  EXPECT_EQ(form_->Label1->text(), "pic.png");
  EXPECT_EQ(form_->TrackBar1->value(), 119);
  EXPECT_EQ(form_->TrackBar2->value(), 131);
}

// The entry confirmed last is offered first at the next start, "All
// pictures" too, even when the plug-ins found have changed its extensions.
TEST_F(Sources, TheOpenDialogStartsAtTheEntryConfirmedLast) {
  form_->SpeedButton1Click();
  ASSERT_EQ(dialogs_.opens.size(), 1u);
  const QString filter = dialogs_.opens[0].filter;
  EXPECT_EQ(dialogs_.opens[0].selected, filter.section(";;", 0, 0));
  const QString all = filter.section(";;", -1);
  ASSERT_TRUE(all.startsWith("All pictures (")) << all.toStdString();
  dialogs_.filterToChoose = all;
  Open(Gradient());

  const auto restart = [&] {
    help_.reset();
    form_.reset();
    form_ = std::make_unique<TForm10>(&dialogs_);
    form_->SpeedButton1Click();
  };
  restart();
  EXPECT_EQ(dialogs_.opens.back().selected, all);
  OpenSettings()->setValue("dialogs/openFilter", "All pictures (*.png *.xyz)");
  restart();
  EXPECT_EQ(dialogs_.opens.back().selected, all);
  OpenSettings()->setValue("dialogs/openFilter", "Gone (*.gone)");
  restart();
  EXPECT_EQ(dialogs_.opens.back().selected, filter.section(";;", 0, 0));
}

// The picture shown, its name, its fit and its sound stay together when a
// read fails: the sliders that re-fit work on the picture still shown.
TEST_F(Sources, AFailedReadKeepsThePictureShownWithItsNameAndFit) {
  const QString good = Gradient();
  Open(good);
  const QString bad = Work("archive.tar.gz");
  WriteAll(bad, "not a picture");
  Open(bad);
  ASSERT_EQ(dialogs_.errors.size(), 1u);
  EXPECT_EQ(dialogs_.errors[0], "Unsupported file format: GZ.");
  EXPECT_EQ(form_->PictureName, good);
  EXPECT_EQ(form_->Label1->text(), "pic.png");
  EXPECT_EQ(form_->Source.width, 640);
  EXPECT_EQ(form_->State.PicWidth, 125);
  EXPECT_EQ(form_->TrackBar1->value(), 100);
  EXPECT_EQ(form_->TrackBar2->value(), 127);

  // A narrower band and a wider spacing fit the picture shown again.
  Move(form_->TrackBar4, 150);
  Move(form_->TrackBar6, 20);
  const std::optional<FitSize> fit = ComputeFit(640, 480, form_->State.Carriers);
  ASSERT_TRUE(fit);
  EXPECT_LT(form_->State.Carriers, 125);
  EXPECT_EQ(form_->State.PicWidth, fit->width);
  EXPECT_EQ(form_->Displayed.width, fit->width);
  EXPECT_EQ(dialogs_.errors.size(), 1u);

  // The open dialog offers the name that failed, to be mended; a cancel
  // there keeps the picture shown and its name.
  form_->SpeedButton1Click();
  EXPECT_EQ(dialogs_.opens.back().currentName, bad);
  EXPECT_EQ(form_->Label1->text(), "pic.png");
  Move(form_->TrackBar5, 1);
  form_->SpeedButton2Click();
  ASSERT_EQ(dialogs_.saves.size(), 1u);
  EXPECT_EQ(dialogs_.saves[0].proposed, "pic.wav");

  // Nor does a cancelled paste rename it.
  QGuiApplication::clipboard()->setImage(QImage(8, 8, QImage::Format_RGB32));
  form_->SpeedButton3Click();
  EXPECT_EQ(form_->Label1->text(), "pic.png");
  EXPECT_EQ(form_->PictureName, good);

  // A picture too narrow to fit is not taken either.
  WritePicture(Work("thin.png"), 1, 40, [](int, int y) { return Grey(y); });
  Open(Work("thin.png"));
  EXPECT_EQ(form_->Label1->text(), "pic.png");
  EXPECT_EQ(form_->Source.width, 640);
}

// A picture named on the command line: as the open action, without its dialog.
TEST_F(Sources, APictureNamedAtStartOpensAsTheOpenActionDoes) {
  Move(form_->TrackBar5, 7);
  const QString path = Gradient();
  form_->OpenPicture(path);
  EXPECT_TRUE(dialogs_.opens.empty());
  ASSERT_TRUE(dialogs_.errors.empty()) << dialogs_.errors[0].toStdString();
  EXPECT_EQ(form_->PictureName, path);
  EXPECT_EQ(form_->Label1->text(), "pic.png");
  EXPECT_EQ(form_->State.PicWidth, 125);
  EXPECT_EQ(form_->TrackBar1->value(), 119);
  EXPECT_EQ(form_->TrackBar2->value(), 131);
  EXPECT_EQ(form_->TrackBar5->value(), 7);
  EXPECT_TRUE(Exists("tmpwfrxr.bmp"));

  // A failure is reported in the error box, as for the open action.
  const QString bad = Work("archive.tar.gz");
  WriteAll(bad, "not a picture");
  form_->OpenPicture(bad);
  ASSERT_EQ(dialogs_.errors.size(), 1u);
  EXPECT_EQ(dialogs_.errors[0], "Unsupported file format: GZ.");
  EXPECT_EQ(form_->State.PicWidth, 125);
}

// An icon file with one 16 x 16 24-bit image: left half black, right white.
void WriteIcon(const QString& path) {
  QByteArray b;
  auto u16 = [&](uint32_t v) { b.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF)); };
  auto u32 = [&](uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
  const uint32_t xorBytes = 16 * 16 * 3, andBytes = 16 * 4, size = 40 + xorBytes + andBytes;
  u16(0), u16(1), u16(1);  // icon directory
  b.append(char(16)).append(char(16)).append(char(0)).append(char(0));
  u16(1), u16(24), u32(size), u32(6 + 16);  // its one entry
  u32(40), u32(16), u32(32), u16(1), u16(24), u32(0), u32(xorBytes), u32(0), u32(0), u32(0), u32(0);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) b.append(QByteArray(3, x < 8 ? char(0) : char(255)));
  b.append(QByteArray(andBytes, '\0'));
  WriteAll(path, b);
}

TEST_F(Sources, IconsAskWhichImageAndACancelSaysNothing) {
  const QString icon = Work("x.ico");
  WriteIcon(icon);
  Open(icon);
  EXPECT_EQ(dialogs_.iconCalls, 1);
  EXPECT_TRUE(dialogs_.errors.empty());
  EXPECT_EQ(form_->Label1->text(), "");
  EXPECT_EQ(form_->State.PicWidth, 0);

  dialogs_.iconAnswers.push_back(0);
  Open(icon);
  ASSERT_TRUE(dialogs_.errors.empty()) << dialogs_.errors[0].toStdString();
  EXPECT_EQ(dialogs_.iconCalls, 2);
  EXPECT_EQ(form_->Label1->text(), "x.ico");
  EXPECT_GT(form_->State.PicWidth, 0);
}

TEST_F(Sources, PasteNamesThePictureAndFitsIt) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->clear();
  form_->SpeedButton3Click();
  ASSERT_EQ(dialogs_.infos.size(), 1u);
  EXPECT_EQ(dialogs_.infos[0], "Nothing to paste !");
  EXPECT_TRUE(dialogs_.asks.empty());

  QImage image(320, 200, QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgb(x * 255 / 319, 90, y));
  clipboard->setImage(image);

  // Cancelling the prompt changes nothing: the name shown stays that of the
  // picture shown (none yet).
  const QString before = ClipboardName(QDateTime::currentDateTime());
  form_->SpeedButton3Click();
  const QString after = ClipboardName(QDateTime::currentDateTime());
  ASSERT_EQ(dialogs_.asks.size(), 1u);
  EXPECT_EQ(dialogs_.asks[0].caption, "Tessaro   Picture from clipboard...");
  EXPECT_EQ(dialogs_.asks[0].prompt, "Type a name for this picture, or click OK.");
  EXPECT_TRUE(dialogs_.asks[0].text == before || dialogs_.asks[0].text == after);
  EXPECT_EQ(form_->Label1->text(), "");
  EXPECT_EQ(form_->PictureName, "");
  EXPECT_EQ(form_->State.PicWidth, 0);
  EXPECT_FALSE(form_->TrackBar1->isEnabled());

  dialogs_.nameAnswers.push_back(QString("C:\\pics\\sunset.bmp"));
  form_->SpeedButton3Click();
  ASSERT_TRUE(dialogs_.errors.empty()) << dialogs_.errors[0].toStdString();
  EXPECT_EQ(form_->Label1->text(), "C:\\pics\\sunset.bmp");
  EXPECT_EQ(form_->Label1->toolTip(), "???");
  EXPECT_EQ(form_->State.SourceWidth, 320);
  EXPECT_EQ(form_->State.PicWidth, 125);
  EXPECT_TRUE(form_->TrackBar1->isEnabled());

  // The sound is proposed under the given name; cancelling saves nothing.
  Move(form_->TrackBar5, 1);
  form_->SpeedButton2Click();
  ASSERT_EQ(dialogs_.saves.size(), 1u);
  EXPECT_EQ(dialogs_.saves[0].proposed, "C:\\pics\\sunset.wav");
  EXPECT_EQ(form_->Label16->text(), "---");
  EXPECT_FALSE(Exists("tessaroz.tmp"));
  EXPECT_EQ(QDir(work_.path()).entryList(QDir::Files), QStringList{"tmpwfrxr.bmp"});
}

// Transparent parts pasted are laid over the background colour as the same
// file opened is: a wholly transparent pixel's hidden colour never shows, a
// half-transparent one is laid half over the backdrop.
TEST_F(Sources, PasteLaysTransparencyAsOpenDoes) {
  QImage image(64, 48, QImage::Format_ARGB32);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      image.setPixel(x, y,
                     x < 16   ? qRgba(76, 76, 76, 0)
                     : x < 32 ? qRgba(255, 255, 255, 128)
                              : qRgba(200, 200, 200, 255));
  const QString path = Work("alpha.png");
  ASSERT_TRUE(image.save(path));
  const auto samePixels = [&](const Picture& a, const Picture& b) {
    ASSERT_EQ(a.width, b.width);
    for (int x : {0, 15, 16, 31, 32, 63}) EXPECT_EQ(a.at(x, 5), b.at(x, 5)) << x;
  };
  const auto paste = [&] {
    QGuiApplication::clipboard()->setImage(image);
    dialogs_.nameAnswers.push_back(QString("alpha"));
    form_->SpeedButton3Click();
    ASSERT_TRUE(dialogs_.errors.empty()) << dialogs_.errors[0].toStdString();
  };
  Open(path);
  const Picture opened = form_->Source;
  paste();
  EXPECT_EQ(form_->Source.at(0, 5), Grey(0));
  EXPECT_EQ(form_->Source.at(20, 5), Grey(128));
  samePixels(form_->Source, opened);

  // Another background colour lays the pasted picture again, as it reads
  // the file again.
  dialogs_.colourAnswers.push_back(Grey(100));
  form_->BackgroundClick();
  EXPECT_EQ(form_->Source.at(0, 5), Grey(100));
  const Picture pastedOverGrey = form_->Source;
  Open(path);
  samePixels(pastedOverGrey, form_->Source);
  OpenSettings()->clear();
}

// A picture named at start that cannot be read shows its error box from the
// event loop: a signal that ends the window meanwhile ends the program.
TEST(PictureNamedAtStart, ASignalDuringItsErrorBoxEndsTheProgram) {
  QTemporaryDir work, temp;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("TMPDIR", temp.path());
  env.insert("QT_QPA_PLATFORM", "offscreen");
  QProcess window;
  window.setProcessEnvironment(env);
  window.setWorkingDirectory(work.path());
  window.setProcessChannelMode(QProcess::MergedChannels);
  window.start(TESSARO_BIN_DIR "/tessaro", {"missing.png"});
  ASSERT_TRUE(window.waitForStarted(60000));
  // The window is up (it holds the folder); its error box opens at once.
  for (int i = 0; i < 600 && !QFile::exists(QDir(work.path()).filePath(".tessaro.lock")); ++i)
    Wait(50);
  Wait(1000);
  ASSERT_GT(window.processId(), 0) << window.readAll().toStdString();
  ::kill(static_cast<pid_t>(window.processId()), SIGTERM);
  const bool ended = window.waitForFinished(20000);
  if (!ended) window.kill();
  EXPECT_TRUE(ended) << window.readAll().toStdString();
  window.waitForFinished(10000);
}

// A picture file dropped on the window opens as Open with its name would;
// a file no reader takes, a folder or a web address is not taken.
TEST_F(Sources, ADroppedPictureOpensAsOpenWould) {
  const auto drop = [&](const QList<QUrl>& urls) {
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(300, 200), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form_.get(), &enter);
    QDropEvent dropped(QPointF(300, 200), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form_.get(), &dropped);
    return enter.isAccepted();
  };
  WriteAll(Work("notes.txt"), "not a picture");
  EXPECT_FALSE(drop({QUrl::fromLocalFile(Work("notes.txt"))}));
  EXPECT_FALSE(drop({QUrl::fromLocalFile(work_.path())}));
  EXPECT_FALSE(drop({QUrl("https://example.org/pic.png")}));
  EXPECT_EQ(form_->Label1->text(), "");
  EXPECT_EQ(form_->TrackBar1->value(), 155);

  const QString path = Gradient();
  EXPECT_TRUE(drop({QUrl::fromLocalFile(path), QUrl::fromLocalFile(Work("notes.txt"))}));
  EXPECT_TRUE(dialogs_.opens.empty());
  EXPECT_TRUE(dialogs_.errors.empty());
  EXPECT_EQ(form_->PictureName, path);
  EXPECT_EQ(form_->Label1->text(), "pic.png");
  EXPECT_EQ(form_->State.PicWidth, 125);
  EXPECT_EQ(form_->TrackBar1->value(), 119);  // the automatic levels, as after Open
  EXPECT_EQ(form_->TrackBar2->value(), 131);
}

}  // namespace
}  // namespace tessaro::testing
