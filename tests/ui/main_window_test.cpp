// SPDX-License-Identifier: GPL-3.0-or-later
// The main window at start, its working files, the sliders and the preview.
#include <QApplication>
#include <QClipboard>
#include <QFontInfo>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <clocale>
#include <string>

#include "picture/greyfile.h"
#include "ui/preview.h"
#include "ui_support.h"

namespace tessaro::testing {
namespace {

QColor Background(QLabel* l) {
  return l->palette().color(QPalette::Window);
}

const QColor MoneyGreen(192, 220, 192);
const QColor Lime(0, 255, 0);

using MainWindow = WindowTest;

TEST_F(MainWindow, StartsWithTheDesignedTextsAndStates) {
  TForm10& f = *form_;
  EXPECT_EQ(f.windowTitle(), "  Tessaro = from Picture to waterFall  -  by  Kelvord     V 0.2");
  EXPECT_EQ(f.size(), QSize(546, 374));
  EXPECT_EQ(f.minimumSize(), f.maximumSize());
  EXPECT_FALSE(f.windowFlags() & Qt::WindowMinMaxButtonsHint);

  const std::pair<QLabel*, const char*> texts[] = {
      {f.Label3, "550 Hz"},
      {f.Label10, "1500 Hz"},
      {f.Label11, "2450 Hz"},
      {f.Label6, "Center freq. = 1500 Hz"},
      {f.Label7, "Bandwidth = 1900 Hz"},
      {f.Label13, "Delta F = 15 Hz"},
      {f.Label14, "126 carriers"},
      {f.Label8, "Duration = 30 sec."},
      {f.Label2, "Contrast"},
      {f.Label4, "Brightness"},
      {f.Label16, "---"},
      {f.Label1, ""},
      {f.Label5, "Please wait..."},
      {f.Label9, "Picture:"},
      {f.Label12, "Spectrum"},
      {f.Label15, "Saved:"},
  };
  for (const auto& [label, text] : texts)
    EXPECT_EQ(label->text(), text) << label->objectName().toStdString();
  for (QLabel* l : {f.Label2, f.Label4, f.Label6, f.Label7, f.Label8, f.Label13, f.Label14})
    EXPECT_EQ(Background(l), MoneyGreen) << l->objectName().toStdString();

  const std::tuple<QSlider*, int, bool> sliders[] = {
      {f.TrackBar1, 155, false}, {f.TrackBar2, 127, false}, {f.TrackBar3, 150, true},
      {f.TrackBar4, 190, false}, {f.TrackBar5, 30, true},   {f.TrackBar6, 15, false}};
  for (const auto& [s, value, enabled] : sliders) {
    EXPECT_EQ(s->value(), value) << s->objectName().toStdString();
    EXPECT_EQ(s->isEnabled(), enabled) << s->objectName().toStdString();
  }
  EXPECT_FALSE(f.SpeedButton2->isEnabled());
  EXPECT_EQ(f.SpeedButton2->text(), "If OK,  create !");
  EXPECT_FALSE(f.Label5->isVisible());
  EXPECT_FALSE(f.ProgressBar1->isVisible());
  EXPECT_FALSE(f.Image2->isVisible());
  EXPECT_TRUE(f.RadioButton1->isChecked());
  EXPECT_FALSE(f.RadioButton2->isChecked());

  // No picture yet: showing and activating schedule nothing.
  Wait(150);
  EXPECT_FALSE(f.Timer1->isActive());
  EXPECT_FALSE(f.PaintBox1->Drawn());
}

TEST_F(MainWindow, ControlsSitWhereTheLayoutPutsThem) {
  const struct {
    const char* name;
    QRect geometry;
  } layout[] = {
      {"Bevel7", {224, 344, 137, 17}},      {"Label7", {225, 272, 135, 15}},
      {"Label8", {225, 345, 135, 15}},      {"Label5", {377, 83, 152, 15}},
      {"Bevel3", {224, 112, 313, 19}},      {"SpeedButton1", {224, 32, 65, 33}},
      {"Label4", {225, 208, 135, 15}},      {"SpeedButton4", {296, 72, 65, 33}},
      {"Label1", {272, 114, 263, 13}},      {"SpeedButton2", {368, 32, 169, 73}},
      {"SpeedButton3", {224, 72, 65, 33}},  {"SpeedButton5", {296, 32, 65, 33}},
      {"Label2", {225, 178, 135, 15}},      {"Label14", {225, 293, 135, 14}},
      {"Bevel10", {224, 7, 313, 19}},       {"Panel1", {8, 128, 204, 238}},
      {"ProgressBar1", {376, 41, 153, 15}}, {"TrackBar1", {368, 176, 169, 23}},
      {"TrackBar2", {368, 206, 169, 25}},   {"Panel2", {8, 19, 204, 92}},
      {"TrackBar3", {368, 238, 169, 25}},   {"TrackBar4", {368, 270, 169, 25}},
      {"TrackBar5", {368, 342, 161, 25}},   {"TrackBar6", {368, 310, 169, 25}},
      {"RadioGroup1", {224, 136, 313, 33}}, {"RadioButton1", {376, 146, 57, 17}},
      {"RadioButton2", {464, 146, 65, 17}},
  };
  for (const auto& c : layout) {
    auto* w = form_->findChild<QWidget*>(c.name);
    ASSERT_NE(w, nullptr) << c.name;
    EXPECT_EQ(w->geometry(), c.geometry) << c.name;
  }
  EXPECT_EQ(form_->PaintBox1->size(), QSize(200, 87));
  EXPECT_EQ(form_->Image1->size(), QSize(200, 233));
  EXPECT_EQ(form_->Image1Left(), 0);
  EXPECT_FALSE(form_->SpeedButton1->icon().isNull());
  EXPECT_FALSE(form_->windowIcon().isNull());
}

class WorkingFiles : public WindowTest {
  void BeforeStart() override {
    WriteAll(Work("tessaroz.tmp"), "stale sound");
    WriteAll(Work("tmpwfrxr.bmp"), "stale picture");
  }
};

TEST_F(WorkingFiles, StaleSoundGoesAtStartGreyPictureOnClose) {
  EXPECT_FALSE(Exists("tessaroz.tmp"));
  EXPECT_TRUE(Exists("tmpwfrxr.bmp"));
  // Closing the main window ends the event loop, help window open or not.
  help_->show();
  ASSERT_TRUE(help_->isVisible());
  bool hung = false;
  QTimer::singleShot(0, form_.get(), [&] { form_->SpeedButton5Click(); });
  // A watchdog that goes with this test, not one left to fire into it later.
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, [&] {
    hung = true;
    QApplication::quit();
  });
  watchdog.start(5000);
  QApplication::exec();
  EXPECT_FALSE(hung);
  EXPECT_FALSE(form_->isVisible());
  EXPECT_FALSE(Exists("tmpwfrxr.bmp"));
}

// A grey file this window did not write is no file at all: no message, no
// pass, whatever the order of what the user does first.
class ForeignGreyFile : public WindowTest, public ::testing::WithParamInterface<bool> {
  void BeforeStart() override {
    if (GetParam())
      WriteGreyBitmap(Work("tmpwfrxr.bmp").toStdString(),
                      Picture::Make(5, 3, PixelFormat::Bgr24, SourceDepth::Bits24));
    else
      WriteAll(Work("tmpwfrxr.bmp"), "left by a program that was killed");
  }

 protected:
  void Activate() {
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(form_.get(), &activate);
    Wait(150);
  }
};

TEST_P(ForeignGreyFile, IsTreatedAsNoFile) {
  form_->SpeedButton1Click();  // the first press shows the open dialog
  EXPECT_EQ(dialogs_.opens.size(), 1u);
  QGuiApplication::clipboard()->setImage(QImage(8, 8, QImage::Format_RGB32));
  form_->SpeedButton3Click();  // the name prompt is cancelled
  EXPECT_EQ(dialogs_.asks.size(), 1u);
  Activate();
  WriteAll(Work("bad.bmp"), "not a picture");
  Open(Work("bad.bmp"));
  ASSERT_EQ(dialogs_.errors.size(), 1u);  // the reader's own message
  form_->SpeedButton1Click();             // cancelled
  Activate();
  EXPECT_EQ(dialogs_.errors.size(), 1u);
  EXPECT_FALSE(form_->SpeedButton2->isEnabled());

  // The first fit writes its own file over it.
  Open(Gradient());
  EXPECT_EQ(dialogs_.errors.size(), 1u);
  EXPECT_EQ(ReadGreyBitmap(Work("tmpwfrxr.bmp").toStdString())->width, 125);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ForeignGreyFile, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "OtherSize" : "NotABitmap"; });

// A level pass that fails on activation says so once; closing its box
// activates the window again, which must not bring the box back.
TEST_F(MainWindow, AFailedPassOnActivationDoesNotComeBack) {
  Open(Gradient());
  Wait(150);
  WriteAll(Work("tmpwfrxr.bmp"), "BM damaged");
  QEvent activate(QEvent::WindowActivate);
  for (int i = 0; i < 3; ++i) {
    QApplication::sendEvent(form_.get(), &activate);
    Wait(150);
  }
  EXPECT_EQ(dialogs_.errors.size(), 1u);
  // A pass the user asks for runs again.
  Move(form_->TrackBar1, 150);
  EXPECT_EQ(dialogs_.errors.size(), 2u);
}

// A keyboard reaches every control: the buttons by Tab and by their usual
// keys, the rest in the order they are laid out; Shift+F10 opens the context
// menu; every control says what it does.
TEST_F(MainWindow, AKeyboardReachesEveryControl) {
  TForm10& f = *form_;
  f.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
  const std::vector<QWidget*> order = {
      f.SpeedButton1, f.SpeedButton5, f.SpeedButton2, f.SpeedButton3, f.SpeedButton4,
      f.RadioButton1, f.RadioButton2, f.TrackBar1,    f.TrackBar2,    f.TrackBar3,
      f.TrackBar4,    f.TrackBar6,    f.TrackBar5};
  std::vector<QWidget*> chain;
  for (QWidget* w = order[0]; chain.size() < order.size(); w = w->nextInFocusChain())
    if (w->focusPolicy() & Qt::TabFocus) chain.push_back(w);
  EXPECT_EQ(chain, order);
  for (QWidget* w : order) EXPECT_FALSE(w->toolTip().isEmpty()) << w->objectName().toStdString();

  QGuiApplication::clipboard()->clear();
  QTest::keySequence(&f, QKeySequence::Paste);
  Wait(300);
  EXPECT_EQ(dialogs_.infos, std::vector<QString>{"Nothing to paste !"});
  WriteAll(Work("AjudaTS.txt"), "help");
  QTest::keyClick(&f, Qt::Key_F1);
  Wait(300);
  EXPECT_TRUE(help_->isVisible());
  f.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
  QTest::keySequence(&f, QKeySequence::Save);  // nothing to make yet
  Wait(300);
  EXPECT_TRUE(dialogs_.saves.empty());
  dialogs_.openAnswers.push_back(Gradient());
  QTest::keySequence(&f, QKeySequence::Open);
  Wait(300);
  ASSERT_EQ(dialogs_.opens.size(), 1u);
  ASSERT_TRUE(f.SpeedButton2->isEnabled());
  Move(f.TrackBar5, 1);
  QTest::keySequence(&f, QKeySequence::Save);
  Wait(300);
  EXPECT_EQ(dialogs_.saves.size(), 1u);

  QString menu;
  QTimer::singleShot(200, [&] {
    if (QWidget* popup = QApplication::activePopupWidget()) {
      menu = popup->objectName();
      popup->close();
    }
  });
  QTest::keyClick(&f, Qt::Key_F10, Qt::ShiftModifier);
  Wait(300);
  EXPECT_EQ(menu, "ContextMenu");
}

// The time-scale choice is the model's Inverted: a click stores it, and an
// assignment shows on the buttons.
TEST_F(MainWindow, TheTimeScaleIsBoundToTheModel) {
  form_->RadioButton2->click();
  EXPECT_TRUE(form_->Params.Inverted);
  form_->RadioButton1->click();
  EXPECT_FALSE(form_->Params.Inverted);
  form_->Model.Assign(Param::Inverted, 1);
  EXPECT_TRUE(form_->RadioButton2->isChecked());
  EXPECT_FALSE(form_->RadioButton1->isChecked());
}

TEST_F(MainWindow, OpeningAPictureFitsAndLevelsIt) {
  const QString path = Gradient();
  Open(path);
  TForm10& f = *form_;
  ASSERT_TRUE(dialogs_.errors.empty()) << dialogs_.errors[0].toStdString();
  ASSERT_EQ(dialogs_.opens.size(), 1u);
  EXPECT_EQ(dialogs_.opens[0].selected,
            "All (*.jpg;*.jpeg;*.bmp;*.gif;*jp2) (*.jpg *.jpeg *.bmp *.ico *.jp2)");
  EXPECT_EQ(f.PictureName, path);
  EXPECT_EQ(f.Label1->text(), "pic.png");
  EXPECT_EQ(f.Label1->toolTip(), "24 bits");

  // 640 x 480 at 126 carriers fits as 125 x 94, shown 198 x 149 from left 1.
  EXPECT_EQ(f.State.PicWidth, 125);
  EXPECT_EQ(f.State.PicHeight, 94);
  EXPECT_EQ(f.Image1->geometry(), QRect(TForm10::PanelBorder + 1, TForm10::PanelBorder, 198, 149));
  EXPECT_EQ(f.Image1Left(), 1);
  EXPECT_TRUE(Exists("tmpwfrxr.bmp"));

  // Levels 20..230: contrast 119, then brightness 131; both pass.
  EXPECT_EQ(f.TrackBar1->value(), 119);
  EXPECT_EQ(f.TrackBar2->value(), 131);
  EXPECT_EQ(f.Label2->text(), "Contrast = 119");
  EXPECT_EQ(f.Label4->text(), "Brightness = 131");
  EXPECT_EQ(Background(f.Label2), Lime);
  EXPECT_EQ(Background(f.Label4), Lime);
  EXPECT_TRUE(f.SpeedButton2->isEnabled());
  for (QSlider* s : {f.TrackBar1, f.TrackBar2, f.TrackBar4, f.TrackBar6})
    EXPECT_TRUE(s->isEnabled()) << s->objectName().toStdString();
  EXPECT_TRUE(f.Timer1->isActive());
  EXPECT_TRUE(f.PaintBox1->Drawn());

  // The user pushes the contrast down: both labels turn red, no create.
  Move(f.TrackBar1, 60);
  EXPECT_EQ(f.Label2->text(), "Contrast = 60");
  EXPECT_EQ(Background(f.Label2), QColor(255, 0, 0));
  EXPECT_FALSE(f.SpeedButton2->isEnabled());
}

TEST_F(MainWindow, ShowingAgainKeepsTheTimersCount) {
  Open(Gradient());
  ASSERT_TRUE(form_->Timer1->isActive());
  Wait(50);
  if (!form_->Timer1->isActive()) GTEST_SKIP() << "the machine was too slow to tell";
  form_->FormShow();  // as when the window is activated again
  EXPECT_LE(form_->Timer1->remainingTime(), 60);
  Wait(150);
  EXPECT_FALSE(form_->Timer1->isActive());
  form_->FormShow();  // a picture is loaded: one more pass is scheduled
  EXPECT_TRUE(form_->Timer1->isActive());
}

TEST_F(MainWindow, CentreAndBandwidthHoldTheFloorThroughTheSliders) {
  Open(Gradient());
  TForm10& f = *form_;
  Move(f.TrackBar3, 135);
  // Widening to 2800 Hz would take the low end to -50 Hz: the centre rises.
  Move(f.TrackBar4, 280);
  EXPECT_EQ(f.TrackBar3->value(), 150);
  EXPECT_EQ(f.Label3->text(), "100 Hz");
  EXPECT_EQ(f.Label6->text(), "Center freq. = 1500 Hz");
  EXPECT_EQ(f.Label11->text(), "2900 Hz");
  EXPECT_EQ(f.State.Carriers, 186);

  // Lowering the centre to 1300 Hz narrows the band to 2400 Hz, re-fitted.
  Move(f.TrackBar3, 130);
  EXPECT_EQ(f.TrackBar4->value(), 240);
  EXPECT_EQ(f.Label7->text(), "Bandwidth = 2400 Hz");
  EXPECT_EQ(f.Label3->text(), "100 Hz");
  EXPECT_EQ(f.State.Carriers, 160);
  EXPECT_EQ(f.State.PicWidth, 160);  // 640 / 160 is exactly 4

  // Letting go of delta F where it was re-fits all the same.
  QFile::remove(Work("tmpwfrxr.bmp"));
  emit f.TrackBar6->sliderReleased();
  EXPECT_TRUE(Exists("tmpwfrxr.bmp"));
  EXPECT_TRUE(dialogs_.errors.empty());
}

TEST_F(MainWindow, PreviewDrawsEveryRowInItsOwnPen) {
  // 126 x 3 fits as is; rows of 255, 0 and 150 keep their levels.
  const int rowLevel[] = {255, 0, 150};
  WritePicture(Work("rows.png"), 126, 3, [&](int, int y) { return Grey(rowLevel[y]); });
  Open(Work("rows.png"));
  ASSERT_EQ(form_->State.PicHeight, 3);
  // The full range needs no automatic change: only the timer's pass draws.
  const QImage& s = form_->PaintBox1->Surface();
  const int x = 100;
  EXPECT_EQ(s.pixelColor(x, LevelToY(150)), QColor(Qt::black));
  Wait(200);
  EXPECT_EQ(s.pixelColor(x, LevelToY(255)), QColor(240, 16, 240));
  EXPECT_EQ(s.pixelColor(x, LevelToY(0)), QColor(240, 16, 240));
  EXPECT_EQ(s.pixelColor(x, LevelToY(150)), QColor(239, 17, 240));
  EXPECT_EQ(s.pixelColor(x, 50), QColor(Qt::black));

  // A repaint shows the last drawing, not the panel's grey.
  const QImage shown = form_->PaintBox1->grab().toImage();
  EXPECT_EQ(shown.pixelColor(x, LevelToY(150)), QColor(239, 17, 240));
}

// A working folder without the help text (one that took no copy): the
// installed text that the launcher names is shown.
TEST_F(MainWindow, HelpFallsBackToTheInstalledText) {
  QTemporaryDir installed;
  const QString path = QDir(installed.path()).filePath("AjudaTS.txt");
  WriteAll(path, "installed help");
  qputenv("TESSARO_HELP_FILE", QFile::encodeName(path));
  form_->SpeedButton4Click();
  qunsetenv("TESSARO_HELP_FILE");
  EXPECT_TRUE(dialogs_.errors.empty()) << dialogs_.errors[0].toStdString();
  EXPECT_EQ(help_->Memo1->toPlainText(), "installed help");
}

TEST_F(MainWindow, HelpIsReadAfreshFromTheWorkingDirectory) {
  form_->SpeedButton4Click();
  ASSERT_EQ(dialogs_.errors.size(), 1u);
  EXPECT_EQ(dialogs_.errors[0], "Cannot open file AjudaTS.txt.");
  EXPECT_FALSE(help_->isVisible());
  EXPECT_EQ(help_->Memo1->toPlainText(), "Memo1");

  // Text in the locale's encoding, a line of Latin-1 among it, every kind of
  // line end; another current directory.
  const std::string oldLocale = std::setlocale(LC_CTYPE, nullptr);
  ASSERT_TRUE(std::setlocale(LC_CTYPE, "C.UTF-8"));
  WriteAll(Work("AjudaTS.txt"), "one\r\ntwo\rthree\nquatro \xe9 ok\nportugu\xc3\xaas");
  QTemporaryDir elsewhere;
  QDir::setCurrent(elsewhere.path());
  form_->SpeedButton4Click();
  EXPECT_EQ(dialogs_.errors.size(), 1u);
  EXPECT_TRUE(help_->isVisible());
  EXPECT_EQ(help_->windowTitle(), "  Tessaro       Help  -  Ajuda");
  std::setlocale(LC_CTYPE, oldLocale.c_str());
  EXPECT_EQ(help_->Memo1->toPlainText(),
            QString("one\ntwo\nthree\nquatro \u00e9 ok\nportugu\u00eas"));
  EXPECT_TRUE(QFontInfo(help_->Memo1->font()).fixedPitch());
  EXPECT_EQ(QDir::currentPath(), QDir(work_.path()).canonicalPath());

  // Typed text is lost and a changed file shows at the next press.
  help_->Memo1->setPlainText("typed");
  help_->showMinimized();
  WriteAll(Work("AjudaTS.txt"), "");
  form_->SpeedButton4Click();
  EXPECT_EQ(help_->Memo1->toPlainText(), "");
  EXPECT_TRUE(help_->isVisible());
  EXPECT_FALSE(help_->isMinimized());
}

}  // namespace
}  // namespace tessaro::testing
