// SPDX-License-Identifier: GPL-3.0-or-later
// What the window shows with a picture in it. With TESSARO_SHOT_DIR set,
// the window's picture and a longer sound are left there to look at.
#include <QGroupBox>
#include <QPainter>
#include <QRadioButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <vector>

#include "ui_support.h"

namespace tessaro::testing {
namespace {

// White lettering and a ring on a dark ground.
QString DrawSign(const QString& path) {
  QImage img(300, 200, QImage::Format_RGB32);
  img.fill(QColor(10, 10, 30));
  QPainter p(&img);
  p.setPen(QPen(Qt::white, 10));
  p.drawEllipse(QRect(20, 20, 260, 160));
  QFont font;
  font.setPixelSize(56);
  font.setBold(true);
  p.setFont(font);
  p.drawText(img.rect(), Qt::AlignCenter, "TESS");
  p.end();
  EXPECT_TRUE(img.save(path));
  return path;
}

using Look = WindowTest;

TEST_F(Look, PreviewAndPictureShowAfterAnOpen) {
  Open(DrawSign(Work("sign.png")));
  ASSERT_TRUE(dialogs_.errors.empty()) << dialogs_.errors[0].toStdString();
  Wait(200);
  const QImage shot = form_->grab().toImage();
  ASSERT_EQ(shot.size(), QSize(546, 374));

  // Profiles in the spectrum box, in pens from magenta to green-cyan.
  const QRect preview(form_->PaintBox1->mapTo(form_.get(), QPoint(0, 0)), QSize(200, 87));
  int coloured = 0;
  for (int y = preview.top(); y <= preview.bottom(); ++y)
    for (int x = preview.left(); x <= preview.right(); ++x)
      if (shot.pixelColor(x, y).blue() == 240) ++coloured;
  EXPECT_GT(coloured, 200);

  // The grey picture covers the panel's grey where it is shown.
  const QPoint inPicture = form_->Image1->mapTo(form_.get(), QPoint(100, 5));
  EXPECT_NE(shot.pixelColor(inPicture), QColor(128, 128, 128));

  const QString dir = qEnvironmentVariable("TESSARO_SHOT_DIR");
  if (dir.isEmpty()) return;
  shot.save(QDir(dir).filePath("screenshot.png"));
  Move(form_->TrackBar5, 20);
  dialogs_.saveAnswers.push_back(QDir(dir).filePath("sign.wav"));
  form_->SpeedButton2Click();
  EXPECT_TRUE(dialogs_.errors.empty());
}

// Thumbs 18 pixels long; the time-scale frame encloses both radio buttons.
TEST_F(Look, SliderThumbsAndTheTimeScaleFrame) {
  for (QSlider* s : form_->findChildren<QSlider*>()) {
    QStyleOptionSlider opt;
    opt.initFrom(s);
    opt.orientation = s->orientation();
    opt.minimum = s->minimum();
    opt.maximum = s->maximum();
    opt.sliderPosition = s->value();
    opt.subControls = QStyle::SC_All;
    EXPECT_EQ(
        s->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, s).width(), 18)
        << s->objectName().toStdString();
  }

  // Down a column between the two buttons: the frame's lines lie above and
  // below them, none across.
  const QImage shot = form_->grab().toImage();
  const QColor ground = form_->palette().color(QPalette::Window);
  const QRect b1 = form_->RadioButton1->geometry(), b2 = form_->RadioButton2->geometry();
  const int x = (b1.right() + b2.left()) / 2;
  std::vector<int> lines;
  for (int y = form_->RadioGroup1->y(); y <= form_->RadioGroup1->geometry().bottom(); ++y)
    if (shot.pixelColor(x, y) != ground) lines.push_back(y);
  ASSERT_FALSE(lines.empty());
  EXPECT_LT(lines.front(), std::min(b1.top(), b2.top()));
  EXPECT_GT(lines.back(), std::max(b1.bottom(), b2.bottom()));
  for (int y : lines)
    EXPECT_TRUE(y < b1.top() || y > b1.bottom()) << "a line through the buttons at y " << y;
}

// A long saved name loses its middle in the line and shows whole as a tip.
TEST_F(Look, ALongSavedNameIsElided) {
  const QString deep = Work(QString("a folder with a rather long name/").repeated(4));
  ASSERT_TRUE(QDir().mkpath(deep));
  const QString chosen = deep + "sound.wav";
  Open(Gradient());
  Move(form_->TrackBar5, 1);
  dialogs_.saveAnswers.push_back(chosen);
  form_->SpeedButton2Click();
  ASSERT_TRUE(dialogs_.errors.empty()) << dialogs_.errors[0].toStdString();
  EXPECT_TRUE(QFile::exists(chosen));
  const QString shown = form_->Label16->text();
  EXPECT_NE(shown, chosen);
  EXPECT_TRUE(shown.contains(QChar(0x2026)));
  EXPECT_TRUE(shown.endsWith("sound.wav"));
  EXPECT_LE(form_->Label16->geometry().right(), form_->Bevel10->geometry().right());
  EXPECT_EQ(form_->Label16->toolTip(), chosen);
}

// A tool window opens at its own size where the screen holds it with its
// frame, smaller where it does not (a 1000-pixel screen at scale 2 has 500
// logical pixels), never larger than asked.
TEST(ToolWindows, AreSizedToTheirScreen) {
  struct Case {
    QSize room, expected;
  };
  for (const Case& c : {Case{{1920, 1080}, {420, 520}}, Case{{960, 500}, {420, 420}},
                        Case{{400, 300}, {360, 220}}, Case{{10, 10}, {1, 1}}}) {
    EXPECT_EQ(ToolWindowSize({420, 520}, c.room), c.expected)
        << c.room.width() << " x " << c.room.height();
  }
}

}  // namespace
}  // namespace tessaro::testing
