// SPDX-License-Identifier: GPL-3.0-or-later
// The waterfall view's way back: a recording opened and drawn with its
// scales, and the picture recovered from our own sound opened in the main
// window as a picture file.
#include <QClipboard>
#include <QDataStream>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <cmath>
#include <random>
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
  ASSERT_EQ(dialogs_.recordingOpens.size(), 1u);
  EXPECT_TRUE(dialogs_.recordingOpens[0].filter.contains("*.flac"));
  EXPECT_EQ(dialogs_.recordingOpensOver[0], view) << "over the main window, not the view";
  EXPECT_TRUE(dialogs_.opens.empty()) << "the picture open dialog";
  Await([&] { return view->Drawing(); });
  // The band where the sound is, a pixel a bin (its 126 carriers of 15 Hz
  // and a little either side, the scales beside it), not the recording's
  // whole band of 1024 bins; ten lines a second.
  EXPECT_GT(view->Picture().width(), 126 * 15 / 5.4);
  EXPECT_LT(view->Picture().width(), 700);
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
  ASSERT_EQ(dialogs_.errors.size(), 1u);
  EXPECT_TRUE(dialogs_.errors[0].startsWith(
      "Cannot show the recording notes.wav: cannot read the sound file " + Work("notes.wav")))
      << dialogs_.errors[0].toStdString();
  EXPECT_TRUE(dialogs_.errors[0].endsWith(". The view opens recordings in WAV, FLAC or OGG."))
      << dialogs_.errors[0].toStdString();
  EXPECT_EQ(dialogs_.errorsOver[0], view) << "said over the main window, not the view";
  EXPECT_EQ(view->findChild<QLabel*>("WaterfallInfo")->text(), "Cannot show notes.wav.");
  EXPECT_FALSE(view->findChild<QPushButton*>("WaterfallRecover")->isEnabled());
}

// Noise holds no picture: Recover says so and opens nothing (it once
// opened the few noise peaks it took for carriers as the picture to send).
TEST_F(Recording, NoiseIsNoPicture) {
  const int rate = 11025, frames = rate * 20;
  QByteArray wav;
  QDataStream data(&wav, QIODevice::WriteOnly);
  data.setByteOrder(QDataStream::LittleEndian);
  data.writeRawData("RIFF", 4);
  data << quint32(36 + 2 * frames);
  data.writeRawData("WAVEfmt ", 8);
  data << quint32(16) << quint16(1) << quint16(1) << quint32(rate) << quint32(2 * rate)
       << quint16(2) << quint16(16);
  data.writeRawData("data", 4);
  data << quint32(2 * frames);
  // Noise falling towards the high frequencies, swelling three times a
  // second.
  std::mt19937_64 random(3);
  std::normal_distribution<double> white(0, 3000);
  double low = 0;
  for (int i = 0; i < frames; ++i) {
    low = 0.97 * low + 0.03 * white(random);
    data << qint16(std::lround((4 * low + 0.1 * white(random)) *
                               (0.6 + 0.4 * std::sin(2 * M_PI * 3 * i / rate))));
  }
  WriteAll(Work("noise.wav"), wav);
  WaterfallView* view = form_->WaterfallTool();
  view->ShowRecording(Work("noise.wav"));
  Await([&] { return view->Drawing(); });
  ASSERT_TRUE(dialogs_.errors.empty()) << dialogs_.errors[0].toStdString();
  auto* recover = view->findChild<QPushButton*>("WaterfallRecover");
  ASSERT_TRUE(recover->isEnabled());
  recover->click();
  Await([&] { return view->Recovering(); });
  ASSERT_EQ(dialogs_.errors.size(), 1u);
  EXPECT_TRUE(dialogs_.errors[0].startsWith("No picture found in noise.wav: no "))
      << dialogs_.errors[0].toStdString();
  EXPECT_NE(form_->Label1->text(), "noise-recovered.png");
  EXPECT_EQ(form_->State.PicWidth, 0);
}

// A recording longer than the picture search takes is drawn (it was refused
// as over the picture's size cap, with advice for the converter), and
// Recover says it was not looked through rather than that nothing is in it.
// While another recording is drawn, Recover waits for it.
TEST_F(Recording, ALongOneIsDrawnAndRecoverSaysWhyItCannotLook) {
  const QString path = Work("long.wav");
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // 2000 s, a quiet hum: a frame a line would pass the picture's cap.
    const int rate = 1000, frames = rate * 2000;
    QByteArray wave;
    QDataStream d(&wave, QIODevice::WriteOnly);
    d.setByteOrder(QDataStream::LittleEndian);
    d.writeRawData("RIFF", 4);
    d << quint32(36 + frames);
    d.writeRawData("WAVEfmt ", 8);
    d << quint32(16) << quint16(1) << quint16(1) << quint32(rate) << quint32(rate) << quint16(1)
      << quint16(8);
    d.writeRawData("data", 4);
    d << quint32(frames);
    for (int i = 0; i < frames; ++i) d << quint8(128 + 20 * std::sin(i * 0.9));
    f.write(wave);
  }
  WaterfallView* view = form_->WaterfallTool();
  auto* recover = view->findChild<QPushButton*>("WaterfallRecover");
  view->ShowRecording(path);
  Await([&] { return view->Drawing(); });
  ASSERT_TRUE(dialogs_.errors.empty()) << dialogs_.errors[0].toStdString();
  EXPECT_GT(view->Picture().height(), 1000);
  ASSERT_TRUE(recover->isEnabled());

  view->ShowRecording(path);
  EXPECT_FALSE(recover->isEnabled());
  Await([&] { return view->Drawing(); });
  ASSERT_TRUE(recover->isEnabled());

  recover->click();
  Await([&] { return view->Recovering(); });
  ASSERT_EQ(dialogs_.errors.size(), 1u);
  EXPECT_TRUE(dialogs_.errors[0].startsWith("Cannot look for a picture in long.wav: it is 2000 s"))
      << dialogs_.errors[0].toStdString();
  EXPECT_EQ(dialogs_.errorsOver[0], view) << "said over the main window, not the view";
}

// A recovered picture takes the place of a pasted one wholly: another
// background colour then leaves it as it is (the pasted picture came back).
TEST_F(Recording, ARecoveredPictureReplacesAPastedOne) {
  QGuiApplication::clipboard()->setImage(QImage(8, 8, QImage::Format_RGB32));
  dialogs_.nameAnswers.push_back(QString("pasted"));
  form_->SpeedButton3Click();
  ASSERT_EQ(form_->Source.width, 8);

  Picture recovered = Picture::Make(40, 20, PixelFormat::Bgr24, SourceDepth::Bits24);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 40; ++x) {
      uint8_t* px = recovered.pixels.data() + recovered.stride() * y + 3 * x;
      px[0] = px[1] = px[2] = static_cast<uint8_t>(x * 6);
    }
  form_->OpenRecovered(std::move(recovered), Work("rec-recovered.png"));
  ASSERT_EQ(form_->Source.width, 40);
  dialogs_.colourAnswers.push_back(Grey(100));
  form_->BackgroundClick();
  EXPECT_EQ(form_->Source.width, 40);
  EXPECT_TRUE(form_->Label1->text().startsWith("rec-recovered.png"))
      << form_->Label1->text().toStdString();
  OpenSettings()->clear();
}

}  // namespace
}  // namespace tessaro::testing
