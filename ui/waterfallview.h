// SPDX-License-Identifier: GPL-3.0-or-later
// The waterfall view: the sound just made, drawn as a receiver's waterfall
// shows it (the converter's --spectrogram, pixel for pixel), in a tool
// window of its own. The drawing is worked out on a thread of its own, so
// making and saving a sound never waits for it.
#pragma once

#include <QImage>
#include <QString>
#include <QThreadPool>
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/sink.h"
#include "picture/picture.h"

class QHBoxLayout;
class QLabel;
class QPushButton;

namespace tessaro {

class Dialogs;

namespace waterfall {
class SpectrogramRows;
}

// Hands the samples on (when there is somewhere to) and keeps a copy.
class KeepingSink : public SampleSink {
 public:
  explicit KeepingSink(SampleSink* next = nullptr) : next_(next) {}
  void Write(std::span<const int16_t> samples) override {
    if (next_) next_->Write(samples);
    this->samples.insert(this->samples.end(), samples.begin(), samples.end());
  }
  std::vector<int16_t> samples;

 private:
  SampleSink* next_;
};

class WaterfallView : public QWidget {
  Q_OBJECT

 public:
  // A sound and how the receiver shows it.
  struct Sound {
    std::vector<int16_t> samples;
    int32_t lowFreq = 0, highFreq = 0, carriers = 0, picHeight = 0;
    bool inverted = false;  // newest line at the bottom
    bool lsb = false;       // high frequencies on the left
    QString name;           // the file the sound was saved as; empty while it is not
    QString picture;        // the name of the picture it was made from
    QString folder;         // where "Save picture..." starts
  };

  // `current` makes the sound of the current picture and settings, for
  // "Current settings"; nothing when there is no picture.
  WaterfallView(Dialogs& dialogs, std::function<std::optional<Sound>()> current, QWidget* parent);
  ~WaterfallView() override;

  // Starts drawing `sound`; the view shows it when the drawing is done. A
  // later sound replaces one still being drawn. Returns the sound's number.
  int ShowSound(Sound sound);
  // The sound of that number was saved as `path` (drawn or still drawing).
  void SoundSaved(int sound, const QString& path);
  // What the view says of the sound shown: its file, or that it has none.
  QString ShownText() const;
  // The drawing of the current sound, at its own size (one pixel a bin and
  // a line, in the spectrogram's palette); null while there is none.
  const QImage& Picture() const { return image_; }
  bool Drawing() const { return drawing_ > 0; }

  // "Save picture...": the drawing as a PNG file, as the converter writes it.
  void SavePicture();
  void ShowCurrent();

  // "Open...": a recording (WAV, FLAC, OGG) drawn as a receiver's waterfall,
  // with its scales, on the view's thread.
  void OpenRecording();
  void ShowRecording(const QString& path);
  // "Recover picture": our picture found in the recording shown, handed to
  // `OnRecovered`'s function, which the main window opens as a picture.
  void RecoverPicture();
  void OnRecovered(std::function<void(tessaro::Picture, const QString& name)> take) {
    recovered_ = std::move(take);
  }
  // Where "Open..." starts before a recording was opened (where the user's
  // sounds are: from the desktop's menu the working folder is a hidden one).
  void OpenFolder(std::function<QString()> folder) { openFolder_ = std::move(folder); }
  bool Recovering() const { return recovering_ > 0; }

 signals:
  void Drawn();
  void Recovered();

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  struct Result;
  void Take(std::shared_ptr<Result> result, int generation);
  // The recording shown can be looked through: no later drawing is on its
  // way and no recovery under way.
  bool CanRecover() const {
    return !recording_.isEmpty() && taken_ == generation_ && recovering_ == 0;
  }
  void AddRecordingButtons(QHBoxLayout* buttons);

  Dialogs& dialogs_;
  std::function<std::optional<Sound>()> current_;
  QLabel* info_;
  QPushButton* currentButton_;
  QPushButton* saveButton_;
  QPushButton* openButton_ = nullptr;
  QPushButton* recoverButton_ = nullptr;
  QString recording_;  // the recording shown; empty for a sound of ours
  std::function<void(tessaro::Picture, const QString&)> recovered_;
  std::function<QString()> openFolder_;
  int recovering_ = 0;
  QImage image_;
  std::shared_ptr<Result> shown_;
  QString name_;
  int generation_ = 0;  // of the sound asked for last
  // For the drawings' threads: the sound asked for last, and whether the
  // view is going (a long recording's drawing then stops between lines).
  std::atomic<int> asked_{0};
  std::atomic<bool> closing_{false};
  int taken_ = 0;                  // of the drawing (or failure) shown last
  std::pair<int, QString> saved_;  // the last sound saved, and its file
  int drawing_ = 0;                // drawings under way
  bool sized_ = false;             // sized to its screen at the first show
  QThreadPool pool_;               // the drawings' threads
};

}  // namespace tessaro
