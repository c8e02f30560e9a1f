// SPDX-License-Identifier: GPL-3.0-or-later
// The Send tool window end to end: a sound made and saved in the main
// window, sent through ALSA's file device (which writes what is played) with
// Hamlib's dummy rig behind a real rigctld keyed and unkeyed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <csignal>

#include <chrono>
#include <cstring>
#include <vector>

#include "core/headroom.h"
#include "send/cwid.h"
#include "send/presets.h"
#include "tests/send/pacedsink.h"
#include "tests/send/rigctld.h"
#include "tests/support/morse.h"
#include "ui/places.h"
#include "ui/sendwindow.h"
#include "ui/signals.h"
#include "ui_support.h"

namespace tessaro::testing {
namespace {

class SendTool : public WindowTest {
 protected:
  // The main window's "Send on the air..." action, as the context menu and
  // Ctrl+T trigger it.
  SendWindow* OpenTool() {
    for (QAction* a : form_->actions())
      if (a->shortcut() == QKeySequence(Qt::CTRL | Qt::Key_T)) a->trigger();
    SendWindow* tool = form_->SendTool();
    EXPECT_TRUE(tool->isVisible());
    return tool;
  }

  void MakeSound(const QString& name = "out.wav", int seconds = 1) {
    Open(Gradient());
    Move(form_->TrackBar5, seconds);
    dialogs_.saveAnswers.push_back(Work(name));
    form_->SpeedButton2Click();
    ASSERT_TRUE(dialogs_.errors.empty()) << dialogs_.errors[0].toStdString();
  }

  void Choose(SendWindow* tool, const QString& device, int delayMs) {
    tool->UseSettingsFile(Work("settings.ini"));
    tool->Device->setCurrentText(device);
    tool->Ptt->setCurrentIndex(tool->Ptt->findData("cat"));
    tool->RigModel->setValue(2);
    tool->RigPort->setText(QString::fromStdString(rig_.address()));
    tool->PttDelay->setValue(delayMs);
  }

  // Runs the event loop until `done`, for at most `ms`.
  static bool WaitUntil(const std::function<bool()>& done, int ms = 10000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done() && std::chrono::steady_clock::now() < until) Wait(10);
    return done();
  }

  QString Played() const { return Work("played.raw"); }
  QString FileDevice() const { return "file:FILE=" + Played() + ",FORMAT=raw"; }

  tessaro::test::Rigctld rig_;
};

TEST_F(SendTool, SendsTheSavedSoundKeyedAndShowsOnAir) {
  ASSERT_TRUE(rig_.running()) << "rigctld (libhamlib-utils) did not start";
  SendWindow* tool = OpenTool();
  EXPECT_FALSE(tool->SendButton->isEnabled()) << "nothing was saved yet";
  tool->hide();

  MakeSound("out.wav", 3);
  tool = OpenTool();
  EXPECT_EQ(tool->SoundLabel->text(), Work("out.wav"));
  ASSERT_TRUE(tool->SendButton->isEnabled());
  Choose(tool, FileDevice(), 1000);     // a second keyed before the sound: time to look
  dialogs_.chooseAnswers.push_back(1);  // should it clip: sent as it is
  tool->SendButton->click();
  ASSERT_TRUE(WaitUntil([&] { return tool->OnAir(); }));
  EXPECT_EQ(tool->Status->text(), "ON AIR");
  EXPECT_EQ(rig_.Ptt(), 1);
  EXPECT_FALSE(tool->SendButton->isEnabled());
  EXPECT_TRUE(tool->StopButton->isEnabled());
  // The file takes the whole sound at once, and the rig stays keyed for its
  // length: the time left and the rows go by the clock meanwhile.
  const double seconds = (ReadAll(Work("out.wav")).size() - 44) / 2.0 / 11025;
  ASSERT_GE(seconds, 2.9);
  ASSERT_TRUE(WaitUntil([&] { return tool->Status->text().startsWith("ON AIR - "); }));
  const auto firstSample = std::chrono::steady_clock::now();
  Wait(300);
  if (std::chrono::steady_clock::now() - firstSample < std::chrono::milliseconds(1500)) {
    EXPECT_NE(tool->Status->text(), "ON AIR - 0 s left");
    EXPECT_LT(tool->RowsSent->value(), tool->RowsSent->maximum());
  }

  ASSERT_TRUE(WaitUntil([&] { return !tool->Sending(); }));
  EXPECT_EQ(rig_.Ptt(), 0);
  EXPECT_EQ(rig_.KeyCount(), 1);
  EXPECT_FALSE(tool->OnAir());
  EXPECT_EQ(tool->Status->text(), "Off the air");
  EXPECT_EQ(tool->RowsSent->value(), tool->RowsSent->maximum());
  EXPECT_TRUE(dialogs_.errors.empty()) << dialogs_.errors[0].toStdString();
  EXPECT_EQ(ReadAll(Played()), ReadAll(Work("out.wav")).mid(44));

  // The choices are kept for the next run.
  const QByteArray kept = ReadAll(Work("settings.ini"));
  EXPECT_TRUE(kept.contains("ptt=cat")) << kept.toStdString();
  EXPECT_TRUE(kept.contains(QByteArray::fromStdString("port=" + rig_.address())))
      << kept.toStdString();
}

TEST_F(SendTool, StopClosingAndAMissingDeviceLeaveTheRigUnkeyed) {
  ASSERT_TRUE(rig_.running()) << "rigctld (libhamlib-utils) did not start";
  MakeSound();
  SendWindow* tool = OpenTool();

  Choose(tool, "nosuchdevice", 0);
  tool->SendButton->click();
  ASSERT_TRUE(WaitUntil([&] { return !tool->Sending(); }));
  ASSERT_EQ(dialogs_.errors.size(), 1u);
  EXPECT_TRUE(dialogs_.errors[0].startsWith("cannot open the sound device 'nosuchdevice': "))
      << dialogs_.errors[0].toStdString();
  EXPECT_EQ(dialogs_.errorsOver[0], tool) << "said over the main window, not the Send window";
  EXPECT_EQ(rig_.KeyCount(), 0);
  dialogs_.errors.clear();

  Choose(tool, FileDevice(), 2000);
  tool->SendButton->click();
  ASSERT_TRUE(WaitUntil([&] { return tool->OnAir(); }));
  tool->StopButton->click();
  ASSERT_TRUE(WaitUntil([&] { return !tool->Sending(); }));
  EXPECT_EQ(rig_.Ptt(), 0);
  EXPECT_TRUE(dialogs_.errors.empty()) << "a stop is no error";
  EXPECT_TRUE(ReadAll(Played()).isEmpty());

  // Closing the main window takes the transmitter off the air first.
  tool->SendButton->click();
  ASSERT_TRUE(WaitUntil([&] { return tool->OnAir(); }));
  EXPECT_EQ(rig_.Ptt(), 1);
  form_->close();
  EXPECT_EQ(rig_.Ptt(), 0);
  EXPECT_EQ(rig_.KeyCount(), 2);
}

// The call sign goes on the air after the picture (the file keeps the
// picture alone), the choice is remembered, and ten minutes of sending
// without it bring a reminder that the next identified sending takes away.
TEST_F(SendTool, IdentifiesAfterThePictureAndRemindsEveryTenMinutes) {
  ASSERT_TRUE(rig_.running()) << "rigctld (libhamlib-utils) did not start";
  MakeSound();
  SendWindow* tool = OpenTool();
  Choose(tool, FileDevice(), 0);
  SendWindow::Clock::time_point now = SendWindow::Clock::now();
  tool->UseClock([&now] { return now; });

  tool->SendButton->click();  // no call sign
  ASSERT_TRUE(WaitUntil([&] { return !tool->Sending(); }));
  EXPECT_TRUE(tool->Reminder->isHidden());
  now += std::chrono::minutes(9);
  tool->SendButton->click();
  ASSERT_TRUE(WaitUntil([&] { return !tool->Sending(); }));
  EXPECT_TRUE(tool->Reminder->isHidden());
  now += std::chrono::minutes(1);
  tool->CheckIdentification();
  EXPECT_FALSE(tool->Reminder->isHidden()) << "ten minutes without the call sign";

  tool->CwCall->setText("n0call");
  tool->CwWpm->setValue(30);
  tool->CwTone->setValue(900);
  tool->SendButton->click();
  ASSERT_TRUE(WaitUntil([&] { return !tool->Sending(); }));
  EXPECT_TRUE(dialogs_.errors.empty()) << dialogs_.errors[0].toStdString();
  EXPECT_TRUE(tool->Reminder->isHidden());
  const QByteArray wave = ReadAll(Work("out.wav")).mid(44);
  const QByteArray played = ReadAll(Played());
  ASSERT_GT(played.size(), wave.size());
  EXPECT_EQ(played.left(wave.size()), wave) << "the picture as it was made";
  std::vector<int16_t> after((played.size() - wave.size()) / 2);
  std::memcpy(after.data(), played.constData() + wave.size(), after.size() * 2);
  EXPECT_EQ(tessaro::test::ReadMorse(after, 900, 30, 11025).text, "DE N0CALL");

  SendWindow again(dialogs_, [] { return std::nullopt; });
  again.UseSettingsFile(Work("settings.ini"));
  EXPECT_EQ(again.CwCall->text(), "n0call");
  EXPECT_EQ(again.CwWpm->value(), 30);
  EXPECT_EQ(again.CwTone->value(), 900);
  EXPECT_FALSE(again.CwFirst->isChecked());

  tool->CwCall->setText("N0CALL!");
  tool->SendButton->click();
  ASSERT_EQ(dialogs_.errors.size(), 1u);
  EXPECT_TRUE(dialogs_.errors[0].startsWith("Cannot send the call sign: the call sign holds '!'"))
      << dialogs_.errors[0].toStdString();
  EXPECT_EQ(rig_.KeyCount(), 3);
}

// The window names the sound saved last and sends that one, whenever it
// was opened.
TEST_F(SendTool, NamesAndSendsTheSoundSavedLast) {
  ASSERT_TRUE(rig_.running()) << "rigctld (libhamlib-utils) did not start";
  SendWindow* tool = OpenTool();  // before any save
  EXPECT_FALSE(tool->SendButton->isEnabled());
  MakeSound("station.wav");
  EXPECT_EQ(tool->SoundLabel->text(), Work("station.wav"));
  EXPECT_TRUE(tool->SendButton->isEnabled());
  Move(form_->TrackBar5, 2);  // another sound, another length
  dialogs_.saveAnswers.push_back(Work("station20.wav"));
  form_->SpeedButton2Click();
  EXPECT_EQ(tool->SoundLabel->text(), Work("station20.wav"));
  Choose(tool, FileDevice(), 0);
  dialogs_.chooseAnswers.push_back(1);  // it clips: sent as it is
  tool->SendButton->click();
  ASSERT_TRUE(WaitUntil([&] { return !tool->Sending(); }));
  EXPECT_TRUE(dialogs_.errors.empty()) << dialogs_.errors[0].toStdString();
  EXPECT_EQ(ReadAll(Played()), ReadAll(Work("station20.wav")).mid(44));
}

// The level line wraps onto more lines than the window had room for when it
// was laid out: the window grows with it, at its own size and made narrower.
TEST_F(SendTool, TheLevelLineIsShownWholeWhenItWraps) {
  SendWindow* tool = OpenTool();  // before any save: an empty line
  Wait(20);
  const QString name = "the-sound-of-the-evening-net-picture-for-the-club.wav";
  MakeSound(name);
  WriteAll(Work(name), "replaced by something that is not a sound");
  tool->SoundSaved();
  ASSERT_TRUE(tool->Peak->text().contains(name)) << tool->Peak->text().toStdString();
  const auto whole = [&](const char* when) {
    Wait(20);
    QLabel* peak = tool->Peak;
    EXPECT_GT(peak->heightForWidth(peak->width()), peak->fontMetrics().lineSpacing() * 3 / 2)
        << when << ": the text should wrap";
    EXPECT_GE(peak->height(), peak->heightForWidth(peak->width())) << when << ": cut off";
    EXPECT_LE(peak->geometry().bottom(), tool->Device->geometry().top()) << when;
  };
  whole("at its size");
  tool->resize(tool->minimumWidth(), tool->height());
  whole("made narrow");
}

// Ctrl-Z: the transmitter comes off the air before the window stops.
TEST_F(SendTool, StoppingTheProcessUnkeysFirst) {
  ASSERT_TRUE(rig_.running()) << "rigctld (libhamlib-utils) did not start";
  MakeSound();
  SendWindow* tool = OpenTool();
  Choose(tool, FileDevice(), 2000);
  EndOnSignals ends(form_.get(), [this](int sig) { form_->GoOffAir(sig); });
  int keyedWhenStopped = -2;
  ends.suspend = [&](int) { keyedWhenStopped = rig_.Ptt(); };
  tool->SendButton->click();
  ASSERT_TRUE(WaitUntil([&] { return tool->OnAir(); }));
  ASSERT_EQ(rig_.Ptt(), 1);
  raise(SIGTSTP);
  ASSERT_TRUE(WaitUntil([&] { return keyedWhenStopped != -2; }));
  EXPECT_EQ(keyedWhenStopped, 0);
  EXPECT_FALSE(tool->Sending());
  EXPECT_TRUE(form_->isVisible()) << "stopped, not ended";
}

// The rig lost while keyed: said at once, in red, until the operator says
// the transmitter is off the air; never "Off the air" before.
TEST_F(SendTool, ALostRigShowsMayStillBeKeyedUntilAcknowledged) {
  ASSERT_TRUE(rig_.running()) << "rigctld (libhamlib-utils) did not start";
  MakeSound();
  SendWindow* tool = OpenTool();
  tessaro::test::PacedSink card;
  Choose(tool, QString::fromStdString(card.device()), 1000);
  tool->SendButton->click();
  ASSERT_TRUE(WaitUntil([&] { return tool->OnAir(); }));
  rig_.Kill();
  ASSERT_TRUE(WaitUntil([&] { return tool->MayStillBeKeyed(); }, 3000));
  EXPECT_TRUE(tool->Status->text().startsWith("MAY STILL BE KEYED"))
      << tool->Status->text().toStdString();
  EXPECT_TRUE(tool->Status->styleSheet().contains("#c00000"));
  ASSERT_TRUE(WaitUntil([&] { return !tool->Sending(); }));
  EXPECT_TRUE(tool->Status->text().startsWith("MAY STILL BE KEYED"));
  EXPECT_FALSE(tool->SendButton->isEnabled());
  EXPECT_FALSE(tool->Acknowledge->isHidden());
  ASSERT_FALSE(dialogs_.errors.empty());
  EXPECT_TRUE(dialogs_.errors[0].contains("lost the rig")) << dialogs_.errors[0].toStdString();
  tool->Acknowledge->click();
  EXPECT_EQ(tool->Status->text(), "Off the air");
  EXPECT_TRUE(tool->SendButton->isEnabled());
  EXPECT_TRUE(tool->Acknowledge->isHidden());
}

// A rig that cannot be reached: the cause in one line, Hamlib's trace only
// behind Details.
TEST_F(SendTool, SaysWhyTheRigFailsInOneLine) {
  MakeSound();
  SendWindow* tool = OpenTool();
  Choose(tool, FileDevice(), 0);
  const test::RefusingPort closed;
  ASSERT_FALSE(closed.address().empty());
  const QString port = QString::fromStdString(closed.address());
  tool->RigPort->setText(port);
  tool->SendButton->click();
  ASSERT_TRUE(WaitUntil([&] { return !tool->Sending(); }));
  ASSERT_EQ(dialogs_.errors.size(), 1u);
  EXPECT_EQ(dialogs_.errors[0], "cannot open rig model 2 (" + port +
                                    "): connection refused (is rigctld running on " + port + "?)");
  if (!tool->Details->isHidden()) {
    tool->Details->click();
    ASSERT_EQ(dialogs_.infos.size(), 1u);
    EXPECT_FALSE(dialogs_.infos[0].isEmpty());
  }
}

std::vector<int16_t> Samples(const QByteArray& bytes) {
  std::vector<int16_t> s(static_cast<size_t>(bytes.size()) / 2);
  std::memcpy(s.data(), bytes.constData(), s.size() * 2);
  return s;
}

// A sound that clips is not sent before the operator chose: made again
// with headroom, as it is, or not at all.
TEST_F(SendTool, OffersHeadroomForASoundThatClips) {
  ASSERT_TRUE(rig_.running()) << "rigctld (libhamlib-utils) did not start";
  const QString bars = Work("bars.png");
  WritePicture(bars, 640, 480, [](int x, int) { return Grey(x % 40 < 20 ? 255 : 0); });
  Open(bars);
  Move(form_->TrackBar5, 2);
  dialogs_.saveAnswers.push_back(Work("bars.wav"));
  form_->SpeedButton2Click();
  ASSERT_TRUE(dialogs_.errors.empty()) << dialogs_.errors[0].toStdString();
  const std::vector<int16_t> saved = Samples(ReadAll(Work("bars.wav")).mid(44));
  const PeakFigures made = PeakOf(saved);
  ASSERT_GT(made.clipped, 0) << "the bars should clip at the default settings";

  SendWindow* tool = OpenTool();
  Choose(tool, FileDevice(), 0);
  EXPECT_EQ(tool->Peak->text().toStdString(), PeakText(made));

  dialogs_.chooseAnswers.push_back(std::nullopt);  // cancelled: nothing keyed
  tool->SendButton->click();
  ASSERT_EQ(dialogs_.questions.size(), 1u);
  EXPECT_TRUE(dialogs_.questions[0].startsWith("The sound clips: " +
                                               QString::fromStdString(PeakText(made))))
      << dialogs_.questions[0].toStdString();
  EXPECT_EQ(dialogs_.questionsOver[0], tool) << "asked over the main window, not the Send window";
  EXPECT_FALSE(tool->Sending());
  EXPECT_EQ(rig_.KeyCount(), 0);

  dialogs_.chooseAnswers.push_back(1);  // as it is
  tool->SendButton->click();
  ASSERT_TRUE(WaitUntil([&] { return !tool->Sending(); }));
  EXPECT_EQ(Samples(ReadAll(Played())), saved);

  dialogs_.chooseAnswers.push_back(0);  // with headroom
  tool->SendButton->click();
  ASSERT_TRUE(WaitUntil([&] { return !tool->Sending(); }));
  EXPECT_TRUE(dialogs_.errors.empty()) << dialogs_.errors[0].toStdString();
  const std::vector<int16_t> played = Samples(ReadAll(Played()));
  ASSERT_EQ(played.size(), saved.size());
  const PeakFigures sent = PeakOf(played);
  EXPECT_EQ(sent.peak, PeakLimitFor(SendWindow::HeadroomDbfs));
  EXPECT_EQ(sent.clipped, 0);
  EXPECT_EQ(rig_.KeyCount(), 2);
  EXPECT_EQ(Samples(ReadAll(Work("bars.wav")).mid(44)), saved) << "the file stays as it is";
}

// Presets are kept in the presets file the converter reads; choosing one
// sets the rig's fields and the main window's mirror, and a sound made for
// the other sideband is not sent.
TEST_F(SendTool, PresetsSetTheRigAndTheMirror) {
  ASSERT_TRUE(rig_.running()) << "rigctld (libhamlib-utils) did not start";
  struct Config {
    bool was = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    QByteArray old = qgetenv("XDG_CONFIG_HOME");
    explicit Config(const QString& dir) { qputenv("XDG_CONFIG_HOME", dir.toLocal8Bit()); }
    ~Config() { was ? qputenv("XDG_CONFIG_HOME", old) : qunsetenv("XDG_CONFIG_HOME"); }
  } config(Work("config"));
  send::SavePreset(send::PresetsPath(), {"40 m", 7171000, "LSB"});
  MakeSound();
  SendWindow* tool = OpenTool();
  Choose(tool, FileDevice(), 0);
  tool->LoadPresets();
  ASSERT_EQ(tool->Preset->count(), 2);

  // Kept from the window's own fields.
  tool->Frequency->setText("14.230M");
  tool->Mode->setCurrentIndex(tool->Mode->findData("USB"));
  dialogs_.nameAnswers.push_back("20 m");
  tool->SavePreset->click();
  EXPECT_TRUE(dialogs_.errors.empty()) << dialogs_.errors[0].toStdString();
  EXPECT_EQ(tool->Preset->currentText(), "20 m");
  const std::vector<send::RigPreset> kept = send::ReadPresets(send::PresetsPath());
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[1].frequencyHz, 14230000);
  EXPECT_EQ(kept[1].mode, "USB");

  tool->Preset->setCurrentIndex(tool->Preset->findData("40 m"));
  emit tool->Preset->activated(tool->Preset->currentIndex());
  EXPECT_EQ(tool->Frequency->text(), "7.171000 MHz");
  EXPECT_EQ(tool->Mode->currentData().toString(), "LSB");
  // The sound was made before the mirror followed the preset.
  tool->SendButton->click();
  ASSERT_EQ(dialogs_.errors.size(), 1u);
  EXPECT_TRUE(dialogs_.errors[0].startsWith("The mode is LSB")) << dialogs_.errors[0].toStdString();
  EXPECT_EQ(rig_.KeyCount(), 0);

  dialogs_.errors.clear();
  MakeSound();
  dialogs_.chooseAnswers.push_back(1);  // should it clip: sent as it is
  tool->SendButton->click();
  ASSERT_TRUE(WaitUntil([&] { return !tool->Sending(); }));
  EXPECT_TRUE(dialogs_.errors.empty()) << dialogs_.errors[0].toStdString();
  EXPECT_EQ(rig_.Frequency(), 7171000);
  EXPECT_EQ(rig_.Mode(), "LSB");
  EXPECT_EQ(rig_.KeyCount(), 1);

  SendWindow again(dialogs_, [] { return std::nullopt; });
  again.UseSettingsFile(Work("settings.ini"));
  EXPECT_EQ(again.Preset->currentText(), "40 m");
  EXPECT_EQ(again.Frequency->text(), "7.171000 MHz");
  EXPECT_EQ(again.Mode->currentData().toString(), "LSB");
}

// Hamlib's test rig keys nothing: the window must not show ON AIR for it.
TEST_F(SendTool, TheTestRigIsNeverShownOnAir) {
  MakeSound();
  SendWindow* tool = OpenTool();
  Choose(tool, FileDevice(), 0);
  tool->RigModel->setValue(1);
  tool->RigPort->setText("/dev/ttyUSB0");
  tool->SendButton->click();
  ASSERT_TRUE(WaitUntil([&] { return !tool->Sending(); }));
  EXPECT_FALSE(tool->OnAir());
  ASSERT_EQ(dialogs_.errors.size(), 1u);
  EXPECT_TRUE(dialogs_.errors[0].startsWith("model 1 is a test rig: nothing is keyed"))
      << dialogs_.errors[0].toStdString();
}

// One settings file for the whole program; the rig chosen in the Send
// window's old file is taken over.
class SendSettings : public WindowTest {
 protected:
  void BeforeStart() override {
    OpenSettings()->clear();
    QSettings old(QSettings::NativeFormat, QSettings::UserScope, "Tessaro", "Tessaro");
    old.clear();
    old.setValue("send/ptt", "cat");
    old.setValue("send/rig", 3073);
    old.setValue("send/port", "/dev/ttyUSB3");
  }
  void TearDown() override {
    WindowTest::TearDown();
    OpenSettings()->clear();
    QSettings(QSettings::NativeFormat, QSettings::UserScope, "Tessaro", "Tessaro").clear();
  }
};

TEST_F(SendSettings, TakesOverTheOldFileOnceAndKeepsChoicesInTheProgramsFile) {
  SendWindow* tool = form_->SendTool();
  EXPECT_EQ(tool->RigModel->value(), 3073);
  EXPECT_EQ(tool->RigPort->text(), "/dev/ttyUSB3");
  EXPECT_EQ(tool->Ptt->currentData().toString(), "cat");
  EXPECT_EQ(OpenSettings()->value("send/port").toString(), "/dev/ttyUSB3");
  // Once: later changes in the old file are not read again.
  QSettings(QSettings::NativeFormat, QSettings::UserScope, "Tessaro", "Tessaro")
      .setValue("send/port", "/dev/ttyUSB9");
  SendWindow again(dialogs_, [] { return std::nullopt; });
  EXPECT_EQ(again.RigPort->text(), "/dev/ttyUSB3");
}

// A sending killed while keyed (SIGKILL cannot be caught) left its note;
// the next start says so once, and the note goes.
class LeftKeyed : public WindowTest {
 protected:
  void BeforeStart() override {
    oldRuntime_ = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", work_.path().toLocal8Bit());
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    waitpid(gone, nullptr, 0);
    note_ = Work("tessaro-keyed-" + QString::number(gone));
    QFile f(note_);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("rig model 2 on 127.0.0.1:4532, PTT by CAT\n");
  }
  void TearDown() override {
    WindowTest::TearDown();
    qputenv("XDG_RUNTIME_DIR", oldRuntime_);
  }

  QByteArray oldRuntime_;
  QString note_;
};

TEST_F(LeftKeyed, TheNextStartSaysSo) {
  Wait(0);
  ASSERT_EQ(dialogs_.errors.size(), 1u);
  EXPECT_TRUE(dialogs_.errors[0].startsWith("An earlier sending (process "))
      << dialogs_.errors[0].toStdString();
  EXPECT_TRUE(
      dialogs_.errors[0].contains("rig model 2 on 127.0.0.1:4532, PTT by CAT) ended while "
                                  "the transmitter was keyed: make sure it is off the air."))
      << dialogs_.errors[0].toStdString();
  EXPECT_FALSE(QFile::exists(note_));
}

}  // namespace
}  // namespace tessaro::testing
