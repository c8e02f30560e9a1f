// SPDX-License-Identifier: GPL-3.0-or-later
// What the window tests share: scripted answers for every dialog, a working
// directory of their own, picture files made on the spot.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QSettings>
#include <QSlider>
#include <QTemporaryDir>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>
#include <ostream>
#include <vector>

#include "ui/Unit1.h"
#include "ui/Unit10.h"
#include "ui/places.h"

// Readable QStrings in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) {
  *os << '"' << s.toStdString() << '"';
}

namespace tessaro::testing {

// Answers dialogs from queues; an empty queue answers "cancel".
class ScriptedDialogs : public Dialogs {
 public:
  struct OpenCall {
    QString currentName, filter, selected, dir;
  };
  struct SaveCall {
    QString proposed, dir;
  };
  struct AskCall {
    QString caption, prompt, text;
  };

  std::deque<std::optional<QString>> openAnswers, saveAnswers, nameAnswers;
  std::deque<std::optional<int>> iconAnswers;
  std::deque<std::optional<QString>> pictureSaveAnswers;
  std::deque<std::optional<Rgb>> colourAnswers;
  std::deque<std::optional<int>> chooseAnswers;  // nothing: cancelled
  std::vector<QString> questions;
  std::vector<SaveCall> pictureSaves;
  QString filterToChoose;  // the entry the "user" picks in the open dialog

  std::vector<OpenCall> opens;
  // Recordings opened take their answers from openAnswers too.
  std::vector<OpenCall> recordingOpens;
  std::vector<SaveCall> saves;
  std::vector<AskCall> asks;
  std::vector<QString> infos, errors;
  // The window each question and message came up over (nothing: the main
  // window).
  std::vector<QWidget*> questionsOver, asksOver, infosOver, errorsOver, recordingOpensOver,
      pictureSavesOver;
  int iconCalls = 0;

  std::optional<QString> openPicture(const QString& currentName, const QString& dir,
                                     const QString& filter, QString& selectedFilter) override {
    opens.push_back({currentName, filter, selectedFilter, dir});
    auto answer = Pop(openAnswers);
    if (answer && !filterToChoose.isEmpty()) selectedFilter = filterToChoose;
    return answer;
  }
  std::optional<QString> saveWave(const QString& proposed, const QString& dir) override {
    saves.push_back({proposed, dir});
    return Pop(saveAnswers);
  }
  std::optional<QString> askName(const QString& caption, const QString& prompt, const QString& text,
                                 QWidget* over = nullptr) override {
    asks.push_back({caption, prompt, text});
    asksOver.push_back(over);
    return Pop(nameAnswers);
  }
  void information(const QString& text, QWidget* over = nullptr) override {
    infos.push_back(text);
    infosOver.push_back(over);
  }
  void error(const QString& text, QWidget* over = nullptr) override {
    errors.push_back(text);
    errorsOver.push_back(over);
  }
  std::optional<QString> openRecording(const QString& currentName, const QString& dir,
                                       const QString& filter, QWidget* over = nullptr) override {
    recordingOpens.push_back({currentName, filter, QString(), dir});
    recordingOpensOver.push_back(over);
    return Pop(openAnswers);
  }
  std::optional<QString> savePicture(const QString& proposed, const QString& dir,
                                     QWidget* over = nullptr) override {
    pictureSaves.push_back({proposed, dir});
    pictureSavesOver.push_back(over);
    return Pop(pictureSaveAnswers);
  }
  std::optional<Rgb> chooseColour(Rgb) override { return Pop(colourAnswers); }
  std::optional<int> choose(const QString&, const QString& text, const QStringList&,
                            QWidget* over = nullptr) override {
    questions.push_back(text);
    questionsOver.push_back(over);
    return Pop(chooseAnswers);
  }
  std::optional<int> chooseIcon(const std::vector<IconEntry>&, Rgb&) override {
    ++iconCalls;
    return iconAnswers.empty() ? std::nullopt : Pop(iconAnswers);
  }

 private:
  template <typename T>
  static std::optional<T> Pop(std::deque<std::optional<T>>& q) {
    std::optional<T> v;
    if (!q.empty()) {
      v.swap(q.front());
      q.pop_front();
    }
    return v;
  }
};

// Runs the event loop for a while (timer ticks, repaints).
inline void Wait(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

inline QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void WriteAll(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
  f.write(bytes);
}

// A picture file in true colour; the format follows the name (PNG, BMP).
inline void WritePicture(const QString& path, int w, int h,
                         const std::function<Rgb(int, int)>& px) {
  QImage img(w, h, QImage::Format_RGB888);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const Rgb c = px(x, y);
      img.setPixel(x, y, qRgb(c.r, c.g, c.b));
    }
  ASSERT_TRUE(img.save(path)) << path.toStdString();
}

inline Rgb Grey(int g) {
  return Rgb{uint8_t(g), uint8_t(g), uint8_t(g)};
}

// A main window and its help window, started in a fresh working directory
// with a fixed seed; the dialogs are scripted.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(work_.isValid());
    oldDir_ = QDir::currentPath();
    QDir::setCurrent(work_.path());
    // Each window starts as on a first run; a test that needs remembered
    // settings writes them in BeforeStart.
    OpenSettings()->clear();
    BeforeStart();
    form_ = std::make_unique<TForm10>(&dialogs_);
    form_->SetSeed(1);
    help_ = std::make_unique<TForm1>();
    form_->SetHelpWindow(help_.get());
    form_->show();
  }

  void TearDown() override {
    help_.reset();
    form_.reset();
    QDir::setCurrent(oldDir_);
  }

  // Runs in the working directory before the window is made.
  virtual void BeforeStart() {}

  QString Work(const QString& name) const { return QDir(work_.path()).filePath(name); }
  bool Exists(const QString& name) const { return QFile::exists(Work(name)); }

  // Opens a picture file through the open action, as a user would.
  void Open(const QString& path) {
    dialogs_.openAnswers.push_back(path);
    form_->SpeedButton1Click();
  }

  // Grey levels from 20 (left) to 230 (right), 640 x 480; wide bands at
  // both ends, so the fitted copy keeps both extremes.
  QString Gradient() {
    const QString path = Work("pic.png");
    WritePicture(path, 640, 480, [](int x, int) {
      return Grey(x < 64 ? 20 : x >= 576 ? 230 : 20 + (x - 64) * 210 / 511);
    });
    return path;
  }

  // The user drags a slider to a position (the handler runs as for a move).
  static void Move(QSlider* s, int v) { s->setValue(v); }

  QTemporaryDir work_;
  QString oldDir_;
  ScriptedDialogs dialogs_;
  std::unique_ptr<TForm10> form_;
  std::unique_ptr<TForm1> help_;
};

}  // namespace tessaro::testing
