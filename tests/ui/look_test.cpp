// What the window shows with a picture in it. With TESSARO_SHOT_DIR set,
// the window's picture and a longer sound are left there to look at.
#include <QPainter>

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

}  // namespace
}  // namespace tessaro::testing
