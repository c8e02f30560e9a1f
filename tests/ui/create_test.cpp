// SPDX-License-Identifier: GPL-3.0-or-later
// The create action end to end: the sound file, the look of the window
// during and after it, the time scale, and what happens when files fail.
#include <unistd.h>

#include <QProgressBar>
#include <QRadioButton>
#include <QToolButton>

#include "core/worklock.h"
#include "ui_support.h"

namespace tessaro::testing {
namespace {

// Byte by byte, through at(): a bounds-checked read that the sanitizer
// build's compiler can follow.
uint16_t U16(const QByteArray& b, int at) {
  return static_cast<uint16_t>(uint8_t(b.at(at)) | uint8_t(b.at(at + 1)) << 8);
}
uint32_t U32(const QByteArray& b, int at) {
  return U16(b, at) | uint32_t{U16(b, at + 2)} << 16;
}
int16_t Sample(const QByteArray& wav, int i) {
  return static_cast<int16_t>(U16(wav, 44 + 2 * i));
}

// Sum of squares of samples [from, from + n).
double Energy(const QByteArray& wav, int from, int n) {
  double e = 0;
  for (int i = from; i < from + n; ++i) e += double(Sample(wav, i)) * Sample(wav, i);
  return e;
}

class Create : public WindowTest {
 protected:
  // One create action whose save dialog answers `target` (nothing cancels).
  void CreateSaving(const std::optional<QString>& target) {
    dialogs_.saveAnswers.push_back(target);
    form_->SpeedButton2Click();
  }
};

TEST_F(Create, MakesTheSoundAndSavesItUnderTheChosenName) {
  Open(Gradient());
  Move(form_->TrackBar5, 2);  // two seconds keep it quick
  ASSERT_TRUE(form_->SpeedButton2->isEnabled());
  const QString out = Work("out.wav");
  CreateSaving(out);
  ASSERT_TRUE(dialogs_.errors.empty()) << dialogs_.errors[0].toStdString();

  ASSERT_EQ(dialogs_.saves.size(), 1u);
  EXPECT_EQ(dialogs_.saves[0].proposed, "pic.wav");
  EXPECT_EQ(QDir(dialogs_.saves[0].dir).canonicalPath(), QDir(work_.path()).canonicalPath());

  // 94 rows of 2 * 11025 div 94 = 234 samples.
  const QByteArray wav = ReadAll(out);
  const uint32_t data = 234 * 94 * 2;
  ASSERT_EQ(wav.size(), qsizetype(44 + data));
  EXPECT_EQ(wav.left(4), "RIFF");
  EXPECT_EQ(U32(wav, 4), data + 36);
  EXPECT_EQ(wav.mid(8, 8), "WAVEfmt ");
  EXPECT_EQ(U32(wav, 16), 16u);
  EXPECT_EQ(U16(wav, 20), 1);
  EXPECT_EQ(U16(wav, 22), 1);
  EXPECT_EQ(U32(wav, 24), 11025u);
  EXPECT_EQ(U32(wav, 28), 22050u);
  EXPECT_EQ(U16(wav, 32), 2);
  EXPECT_EQ(U16(wav, 34), 16);
  EXPECT_EQ(wav.mid(36, 4), "data");
  EXPECT_EQ(U32(wav, 40), data);
  EXPECT_GT(Energy(wav, 0, 234 * 94), 0);

  EXPECT_FALSE(Exists("tessaroz.tmp"));
  EXPECT_EQ(form_->Label16->text(), out);
  EXPECT_EQ(form_->ProgressBar1->maximum(), 94);
  EXPECT_EQ(form_->ProgressBar1->value(), 94);  // the top row came last
  EXPECT_FALSE(form_->ProgressBar1->isVisible());
  EXPECT_FALSE(form_->Label5->isVisible());
  EXPECT_TRUE(form_->SpeedButton2->isVisible());
  EXPECT_EQ(form_->cursor().shape(), Qt::ArrowCursor);

  // Disabled right after, enabled again by the timer's level pass.
  EXPECT_FALSE(form_->SpeedButton2->isEnabled());
  Wait(250);
  EXPECT_TRUE(form_->SpeedButton2->isEnabled());

  // Same picture, same settings, same seed: the same sound again.
  CreateSaving(Work("again.wav"));
  EXPECT_EQ(ReadAll(Work("again.wav")), wav);
}

TEST_F(Create, InvertedPlaysTheTopRowFirst) {
  // Top half white, bottom half black.
  WritePicture(Work("half.png"), 40, 40, [](int, int y) { return Grey(y < 20 ? 255 : 0); });
  Open(Work("half.png"));
  Move(form_->TrackBar5, 1);
  const int rows = form_->State.PicHeight;
  ASSERT_EQ(rows, 125);
  const int perRow = 11025 / rows;

  for (const bool inverted : {false, true}) {
    SCOPED_TRACE(inverted ? "Inverted" : "Normal");
    (inverted ? form_->RadioButton2 : form_->RadioButton1)->setChecked(true);
    const QString out = Work(inverted ? "inverted.wav" : "normal.wav");
    CreateSaving(out);
    ASSERT_TRUE(dialogs_.errors.empty()) << dialogs_.errors[0].toStdString();
    const QByteArray wav = ReadAll(out);
    ASSERT_EQ(wav.size(), qsizetype(44 + 2 * perRow * rows));
    // A black row that glides into black is silence.
    const double first = Energy(wav, 0, perRow);
    const double last = Energy(wav, perRow * (rows - 1), perRow);
    EXPECT_EQ(inverted ? last : first, 0);
    EXPECT_GT(inverted ? first : last, 0);
    // The picture shown is upright again afterwards.
    EXPECT_EQ(form_->Displayed.at(0, 0), Grey(255));
    EXPECT_EQ(form_->Displayed.at(0, rows - 1), Grey(0));
  }
}

TEST_F(Create, APictureWithoutRowsMakesNothing) {
  WritePicture(Work("line.png"), 1000, 1, [](int x, int) { return Grey(x % 256); });
  Open(Work("line.png"));
  ASSERT_EQ(form_->State.PicHeight, 0);
  form_->SpeedButton2Click();
  EXPECT_TRUE(dialogs_.saves.empty());
  EXPECT_FALSE(Exists("tessaroz.tmp"));
  EXPECT_EQ(form_->Label16->text(), "---");
}

TEST_F(Create, AGreyFileThatCannotBeWrittenStopsTheFit) {
  // A first, cancelled open sets contrast 100 and brightness 127, so the
  // next one starts without a level pass of its own.
  form_->SpeedButton1Click();
  ASSERT_TRUE(QDir(work_.path()).mkpath("tmpwfrxr.bmp/in-the-way"));
  Open(Gradient());
  ASSERT_EQ(dialogs_.errors.size(), 1u);
  EXPECT_EQ(dialogs_.errors[0],
            "Cannot create file " + QString::fromStdString(form_->TempBitmapPath) + ".");
  EXPECT_EQ(form_->Label1->text(), "pic.png");
  EXPECT_EQ(form_->State.PicWidth, 125);
  EXPECT_TRUE(form_->TrackBar1->isEnabled());
  EXPECT_EQ(form_->TrackBar1->value(), 100);  // no automatic levels
  EXPECT_FALSE(form_->Timer1->isActive());
}

TEST_F(Create, ASoundFileThatCannotBeWrittenIsReported) {
  Open(Gradient());
  Move(form_->TrackBar5, 1);
  ASSERT_TRUE(QDir(work_.path()).mkpath("tessaroz.tmp/in-the-way"));
  form_->SpeedButton2Click();
  ASSERT_EQ(dialogs_.errors.size(), 1u);
  EXPECT_TRUE(dialogs_.saves.empty());
  EXPECT_EQ(form_->Label16->text(), "---");
  EXPECT_TRUE(form_->SpeedButton2->isVisible());
  EXPECT_FALSE(form_->Label5->isVisible());
  EXPECT_FALSE(form_->ProgressBar1->isVisible());
  EXPECT_EQ(form_->cursor().shape(), Qt::ArrowCursor);
  EXPECT_TRUE(QDir(Work("tessaroz.tmp")).exists("in-the-way"));
  Wait(250);
  EXPECT_TRUE(form_->SpeedButton2->isEnabled());
}

TEST_F(Create, ASaveThatFailsIsReportedAndKeepsWhatWasThere) {
  Open(Gradient());
  Move(form_->TrackBar5, 1);
  ASSERT_TRUE(QDir(work_.path()).mkpath("out.wav/kept"));
  ASSERT_TRUE(QDir(work_.path()).mkpath("locked"));
  WriteAll(Work("locked/old.wav"), "old sound");
  const bool root = geteuid() == 0;  // root writes into read-only folders

  const struct {
    const char* why;
    QString target;
    bool skip;
  } cases[] = {
      {"missing folder", Work("nofolder/out.wav"), false},
      {"a folder of that name", Work("out.wav"), false},
      {"read-only folder", Work("locked/old.wav"), root},
      {"read-only file system", "/proc/version", false},
  };
  const QByteArray procVersion = ReadAll("/proc/version");
  QFile::setPermissions(Work("locked"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
  for (const auto& c : cases) {
    if (c.skip) continue;
    SCOPED_TRACE(c.why);
    dialogs_.errors.clear();
    CreateSaving(c.target);
    ASSERT_EQ(dialogs_.errors.size(), 1u);
    EXPECT_TRUE(dialogs_.errors[0].startsWith("Cannot create file " + c.target))
        << dialogs_.errors[0].toStdString();
    EXPECT_EQ(form_->Label16->text(), "---");
    EXPECT_FALSE(Exists("tessaroz.tmp"));
    Wait(250);
    EXPECT_TRUE(form_->SpeedButton2->isEnabled());
  }
  QFile::setPermissions(Work("locked"),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  EXPECT_TRUE(QDir(Work("out.wav")).exists("kept"));
  EXPECT_EQ(ReadAll(Work("locked/old.wav")), "old sound");
  EXPECT_EQ(QDir(Work("locked")).entryList(QDir::Files), QStringList{"old.wav"});
  EXPECT_EQ(ReadAll("/proc/version"), procVersion);
}

// A working file's name (or a link to one) is refused in the save step:
// the sound would be lost with it at once or when the window closes.
TEST_F(Create, WorkingFileNamesAreRefused) {
  Open(Gradient());
  Move(form_->TrackBar5, 1);
  const QByteArray grey = ReadAll(Work("tmpwfrxr.bmp"));
  ASSERT_TRUE(QFile::link(Work("tmpwfrxr.bmp"), Work("link.wav")));
  for (const QString& name : {Work("tessaroz.tmp"), Work("tmpwfrxr.bmp"), Work(WorkLockName),
                              Work("./tessaroz.tmp"), Work("link.wav")}) {
    SCOPED_TRACE(name.toStdString());
    dialogs_.errors.clear();
    CreateSaving(name);
    ASSERT_EQ(dialogs_.errors.size(), 1u);
    EXPECT_EQ(dialogs_.errors[0], name + " is a working file of Tessaro; choose another name.");
    EXPECT_EQ(form_->Label16->text(), "---");
    EXPECT_FALSE(Exists("tessaroz.tmp"));
    EXPECT_EQ(ReadAll(Work("tmpwfrxr.bmp")), grey);
    Wait(250);
  }
  EXPECT_TRUE(Exists(WorkLockName));
  dialogs_.errors.clear();
  CreateSaving(Work("fine.wav"));
  EXPECT_TRUE(dialogs_.errors.empty()) << dialogs_.errors[0].toStdString();
  EXPECT_EQ(form_->Label16->text(), Work("fine.wav"));
}

// The picture's own name, a link to it or a hard link of it is refused with
// a message of its own: the picture would become a WAV file.
TEST_F(Create, ThePicturesOwnNameIsRefused) {
  const QString picture = Gradient();
  Open(picture);
  Move(form_->TrackBar5, 1);
  const QByteArray bytes = ReadAll(picture);
  ASSERT_TRUE(QFile::link(picture, Work("link.png")));
  ASSERT_EQ(::link(QFile::encodeName(picture).constData(),
                   QFile::encodeName(Work("hard.png")).constData()),
            0);
  for (const QString& name : {picture, Work("./pic.png"), Work("link.png"), Work("hard.png")}) {
    SCOPED_TRACE(name.toStdString());
    dialogs_.errors.clear();
    CreateSaving(name);
    ASSERT_EQ(dialogs_.errors.size(), 1u);
    EXPECT_EQ(dialogs_.errors[0],
              name + " is the picture " + picture + " itself; choose another name for its sound.");
    EXPECT_EQ(form_->Label16->text(), "---");
    EXPECT_EQ(ReadAll(picture), bytes);
    EXPECT_FALSE(Exists("tessaroz.tmp"));
    Wait(250);
  }
}

}  // namespace
}  // namespace tessaro::testing
