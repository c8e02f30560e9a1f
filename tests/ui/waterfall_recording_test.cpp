// SPDX-License-Identifier: GPL-3.0-or-later
// The waterfall view's way back: a recording opened and drawn with its
// scales, and the picture recovered from our own sound opened in the main
// window as a picture file.
#include <QLabel>
#include <QPushButton>
#include <cmath>
#include <sstream>

#include "tools/cli/run.h"
#include "ui_support.h"

namespace tessaro::testing {
namespace {

class Recording : public WindowTest {
 protected:
  static void Await(const std::function<bool()>& busy) {
    for (int i = 0; i < 1000 && busy(); ++i) Wait(20);
    ASSERT_FALSE(busy());
  }
};

TEST_F(Recording, OpenedDrawnAndItsPictureRecovered) {
  // A sound of ours, made by the converter at the default settings.
  const QString picture = Work("photo.png");
  WritePicture(picture, 126, 233, [](int x, int y) {
    return Grey(std::clamp(60 + x + static_cast<int>(50 * std::sin(y * 0.4 + x * 0.3)), 0, 255));
  });
  std::ostringstream out, err;
  ASSERT_EQ(
      cli::RunCli({"--seed", "2", "-o", Work("sent.wav").toStdString(), picture.toStdString()}, out,
                  err, {}),
      cli::ExitOk)
      << err.str();

  WaterfallView* view = form_->WaterfallTool();
  view->show();
  auto* recover = view->findChild<QPushButton*>("WaterfallRecover");
  ASSERT_NE(recover, nullptr);
  EXPECT_FALSE(recover->isEnabled());
  dialogs_.openAnswers.push_back(Work("sent.wav"));
  view->findChild<QPushButton*>("WaterfallOpen")->click();
  ASSERT_EQ(dialogs_.opens.size(), 1u);
  EXPECT_TRUE(dialogs_.opens[0].filter.contains("*.flac"));
  Await([&] { return view->Drawing(); });
  // The band across (with the scales beside it), ten lines a second.
  EXPECT_GT(view->Picture().width(), 1024);
  EXPECT_GT(view->Picture().height(), 300);
  ASSERT_TRUE(recover->isEnabled());

  recover->click();
  Await([&] { return view->Recovering(); });
  ASSERT_TRUE(dialogs_.errors.empty()) << dialogs_.errors[0].toStdString();
  EXPECT_EQ(form_->Label1->text(), "sent-recovered.png");
  // Fitted as a picture file is: one column a carrier, so it can be sent
  // again.
  EXPECT_EQ(form_->State.PicWidth, 126);
  EXPECT_EQ(form_->State.PicHeight, 233);
}

TEST_F(Recording, ANonSoundIsSaidAndNothingToRecover) {
  WriteAll(Work("notes.wav"), "just some words, not a sound");
  WaterfallView* view = form_->WaterfallTool();
  view->ShowRecording(Work("notes.wav"));
  Await([&] { return view->Drawing(); });
  EXPECT_TRUE(view->findChild<QLabel*>("WaterfallInfo")
                  ->text()
                  .startsWith("No waterfall of notes.wav: cannot read the sound file"))
      << view->findChild<QLabel*>("WaterfallInfo")->text().toStdString();
  EXPECT_FALSE(view->findChild<QPushButton*>("WaterfallRecover")->isEnabled());
}

}  // namespace
}  // namespace tessaro::testing
