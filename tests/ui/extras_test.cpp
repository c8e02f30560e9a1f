// SPDX-License-Identifier: GPL-3.0-or-later
// The context menu's extras against the converter: the waterfall view draws
// what --spectrogram writes, a text picture (with caption and LSB) makes the
// sound --text makes; the options are remembered and shown.
#include <QAction>
#include <QFileInfo>
#include <QRadioButton>
#include <QSettings>
#include <sstream>

#include "tools/cli/run.h"
#include "ui/places.h"
#include "ui_support.h"

namespace tessaro::testing {
namespace {

class Extras : public WindowTest {
 protected:
  void BeforeStart() override { OpenSettings()->clear(); }
  void TearDown() override {
    WindowTest::TearDown();
    OpenSettings()->clear();
  }

  QAction* Action(const char* name) {
    auto* a = form_->findChild<QAction*>(name);
    EXPECT_NE(a, nullptr) << name;
    return a;
  }

  // The converter, in this process, with the test's seed.
  void Cli(std::vector<std::string> args) {
    args.insert(args.begin(), {"--seed", "1", "--duration", "2"});
    std::ostringstream out, err;
    ASSERT_EQ(cli::RunCli(args, out, err, {}), cli::ExitOk) << err.str();
  }

  // The create action, its sound saved as `name`.
  QByteArray Create(const QString& name) {
    dialogs_.saveAnswers.push_back(Work(name));
    form_->SpeedButton2Click();
    EXPECT_TRUE(dialogs_.errors.empty()) << dialogs_.errors[0].toStdString();
    return ReadAll(Work(name));
  }

  static void AwaitDrawing(WaterfallView* view) {
    for (int i = 0; i < 500 && view->Drawing(); ++i) Wait(20);
    ASSERT_FALSE(view->Drawing());
  }
};

struct ViewCase {
  bool inverted, lsb;
};

class ViewMatches : public Extras, public ::testing::WithParamInterface<ViewCase> {};

TEST_P(ViewMatches, TheConvertersSpectrogramPixelForPixel) {
  const auto [inverted, lsb] = GetParam();
  const QString picture = Gradient();
  if (lsb) Action("LsbAction")->trigger();
  Move(form_->TrackBar5, 2);
  Open(picture);
  if (inverted) form_->RadioButton2->setChecked(true);
  // Opened before any sound: the current settings are drawn.
  Action("WaterfallAction")->trigger();
  WaterfallView* view = form_->WaterfallTool();
  ASSERT_TRUE(view->isVisible());
  AwaitDrawing(view);
  const QImage current = view->Picture();
  ASSERT_FALSE(current.isNull());
  EXPECT_EQ(view->ShownText(), "The sound of pic.png, not saved");

  const QByteArray wav = Create("window.wav");
  AwaitDrawing(view);
  EXPECT_EQ(view->ShownText(), "window.wav");  // the name it was saved under
  std::vector<std::string> args = {"--spectrogram", Work("cli.png").toStdString(), "-o",
                                   Work("cli.wav").toStdString(), picture.toStdString()};
  if (inverted) args.insert(args.begin(), "--inverted");
  if (lsb) args.insert(args.begin(), "--lsb");
  Cli(args);
  ASSERT_EQ(wav, ReadAll(Work("cli.wav")));
  const QImage cli(Work("cli.png"));
  ASSERT_FALSE(cli.isNull());
  EXPECT_EQ(view->Picture().convertToFormat(QImage::Format_RGB32),
            cli.convertToFormat(QImage::Format_RGB32));
  // The same seed: the current settings drew this very sound.
  EXPECT_EQ(current.convertToFormat(QImage::Format_RGB32),
            cli.convertToFormat(QImage::Format_RGB32));

  // "Save picture..." writes the converter's file, proposed beside the sound.
  dialogs_.pictureSaveAnswers.push_back(Work("view.png"));
  view->SavePicture();
  ASSERT_EQ(dialogs_.pictureSaves.size(), 1u);
  EXPECT_EQ(dialogs_.pictureSaves[0].proposed, "window-waterfall.png");
  EXPECT_EQ(dialogs_.pictureSaves[0].dir, work_.path());
  EXPECT_EQ(dialogs_.pictureSavesOver[0], view) << "over the main window, not the view";
  EXPECT_EQ(ReadAll(Work("view.png")), ReadAll(Work("cli.png")));
}

INSTANTIATE_TEST_SUITE_P(Views, ViewMatches,
                         ::testing::Values(ViewCase{false, false}, ViewCase{true, false},
                                           ViewCase{false, true}));

struct TextCase {
  const char* caption;
  bool lsb;
  const char* shown;
};

class TextMatches : public Extras, public ::testing::WithParamInterface<TextCase> {};

TEST_P(TextMatches, TheConvertersTextSound) {
  const TextCase c = GetParam();
  Move(form_->TrackBar5, 2);
  if (*c.caption) {
    dialogs_.nameAnswers.push_back(QString(c.caption));
    Action("CaptionAction")->trigger();
  }
  if (c.lsb) Action("LsbAction")->trigger();
  dialogs_.nameAnswers.push_back(QString("CQ DE N0CALL"));
  Action("TextPictureAction")->trigger();
  ASSERT_TRUE(dialogs_.errors.empty()) << dialogs_.errors[0].toStdString();
  EXPECT_EQ(form_->Label1->text(), c.shown);
  Wait(150);
  const QByteArray wav = Create("window.wav");
  EXPECT_EQ(dialogs_.saves.back().proposed, "CQ DE N0CALL.wav");

  std::vector<std::string> args = {"--text", "CQ DE N0CALL", "-o", Work("cli.wav").toStdString()};
  if (c.lsb) args.push_back("--lsb");
  Cli(args);
  ASSERT_GT(wav.size(), 44);
  EXPECT_EQ(wav, ReadAll(Work("cli.wav")));
}

INSTANTIATE_TEST_SUITE_P(Texts, TextMatches,
                         ::testing::Values(TextCase{"", false, "\"CQ DE N0CALL\""},
                                           // A text picture takes no caption, as with
                                           // the converter.
                                           TextCase{"73", true, "\"CQ DE N0CALL\" + LSB"}));

// The options outlive the window and show on the picture-name line.
TEST_F(Extras, OptionsAreRememberedAndShown) {
  dialogs_.nameAnswers.push_back(QString("N0CALL"));
  Action("CaptionAction")->trigger();
  Action("LsbAction")->trigger();
  dialogs_.colourAnswers.push_back(Rgb{255, 255, 255});
  Action("BackgroundAction")->trigger();
  Open(Gradient());
  EXPECT_EQ(form_->Label1->text(), "pic.png + caption, LSB, background #ffffff");
  const int captioned = form_->State.PicHeight;

  help_.reset();
  form_.reset();
  form_ = std::make_unique<TForm10>(&dialogs_);
  EXPECT_EQ(form_->Options().caption, "N0CALL");
  EXPECT_TRUE(Action("LsbAction")->isChecked());
  Open(Gradient());
  EXPECT_EQ(form_->Label1->text(), "pic.png + caption, LSB, background #ffffff");
  EXPECT_EQ(form_->State.PicHeight, captioned);
  // No caption, no mirror, black: the name alone, the picture as it is.
  dialogs_.nameAnswers.push_back(QString(""));
  Action("CaptionAction")->trigger();
  Action("LsbAction")->trigger();
  dialogs_.colourAnswers.push_back(Rgb{0, 0, 0});
  Action("BackgroundAction")->trigger();
  EXPECT_EQ(form_->Label1->text(), "pic.png");
  EXPECT_LT(form_->State.PicHeight, captioned);
  EXPECT_TRUE(dialogs_.errors.empty()) << dialogs_.errors[0].toStdString();
}

// A text picture takes no caption: its entry is greyed and says so, and a
// caption asked for by its keys is not taken; a picture opened takes one
// again.
TEST_F(Extras, ATextPictureTakesNoCaption) {
  QAction* caption = Action("CaptionAction");
  form_->OpenText("CQ DE N0CALL");
  EXPECT_FALSE(caption->isEnabled());
  EXPECT_TRUE(caption->toolTip().contains("takes no caption")) << caption->toolTip().toStdString();
  dialogs_.nameAnswers.push_back(QString("under"));
  form_->CaptionClick();
  EXPECT_TRUE(dialogs_.asks.empty());
  ASSERT_EQ(dialogs_.infos.size(), 1u);
  EXPECT_TRUE(dialogs_.infos[0].contains("takes no caption"));
  EXPECT_EQ(form_->Options().caption, "");
  Open(Gradient());
  EXPECT_TRUE(caption->isEnabled());
  EXPECT_FALSE(caption->toolTip().contains("takes no caption"));
}

// After a text picture the open dialog offers no file that does not exist:
// no name, in the folder of the last picture read.
TEST_F(Extras, AfterATextPictureOpenOffersTheLastFolder) {
  const QString picture = Gradient();
  Open(picture);
  form_->OpenText("CQ DE N0CALL");
  form_->SpeedButton1Click();
  ASSERT_EQ(dialogs_.opens.size(), 2u);
  EXPECT_EQ(dialogs_.opens[1].currentName, "");
  EXPECT_EQ(dialogs_.opens[1].dir, QFileInfo(picture).absolutePath());
  EXPECT_TRUE(dialogs_.errors.empty()) << dialogs_.errors[0].toStdString();
}

// The window's hint over its background names every entry and its keys.
TEST_F(Extras, TheHintListsTheMenu) {
  const QString hint = MenuHintText(*form_);
  for (const QAction* a : form_->actions()) {
    EXPECT_TRUE(hint.contains(QString(a->text()).remove("..."))) << hint.toStdString();
    EXPECT_TRUE(hint.contains(a->shortcut().toString(QKeySequence::NativeText)))
        << hint.toStdString();
  }
  EXPECT_GE(form_->actions().size(), 5);
}

}  // namespace
}  // namespace tessaro::testing
