// SPDX-License-Identifier: GPL-3.0-or-later
// The waterfall view's way back: a recording opened and drawn, and our
// picture recovered from it.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <algorithm>
#include <cmath>

#include "ui/dialogs.h"
#include "ui/waterfallresult.h"
#include "ui/waterfallview.h"
#include "waterfall/recording.h"
#include "waterfall/recover.h"
#include "waterfall/sound_picture.h"

namespace tessaro {
namespace {

constexpr const char* RecordingFilter =
    "Recordings (*.wav *.WAV *.flac *.FLAC *.ogg *.OGG *.oga);;All files (*)";

// As the view shows our sounds: newest line at the top, our colours; the
// whole band of the recording across 1024 pixels at most, about ten lines
// a second.
waterfall::AnalysisSettings ViewSettings(const waterfall::Recording& r) {
  waterfall::AnalysisSettings s;
  const waterfall::AnalysisShape own = waterfall::ShapeAnalysis(s, r.rate(), r.frames());
  s.width = std::min(own.frequencyPixels, 1024);
  s.height = std::clamp(static_cast<int>(std::lround(r.seconds() * 10)), 64, 2000);
  return s;
}

QImage ToImage(const waterfall::ShadeImage& shades) {
  QImage image(shades.width, shades.height, QImage::Format_Indexed8);
  QList<QRgb> colours;
  for (const waterfall::PaletteColour& c : waterfall::SpectrogramPalette())
    colours << qRgb(c.r, c.g, c.b);
  image.setColorTable(colours);
  for (int y = 0; y < shades.height; ++y)
    std::copy_n(shades.shades.data() + static_cast<size_t>(y) * shades.width, shades.width,
                image.scanLine(y));
  return image;
}

}  // namespace

void WaterfallView::AddRecordingButtons(QHBoxLayout* buttons) {
  openButton_ = new QPushButton("Open...", this);
  openButton_->setObjectName("WaterfallOpen");
  openButton_->setToolTip("Show a recording (WAV, FLAC, OGG) as a waterfall");
  recoverButton_ = new QPushButton("Recover picture", this);
  recoverButton_->setObjectName("WaterfallRecover");
  recoverButton_->setToolTip(
      "Find a picture made by Tessaro in the recording and open it in the main window");
  recoverButton_->setEnabled(false);
  buttons->insertWidget(1, openButton_);
  buttons->insertWidget(2, recoverButton_);
  connect(openButton_, &QPushButton::clicked, this, &WaterfallView::OpenRecording);
  connect(recoverButton_, &QPushButton::clicked, this, &WaterfallView::RecoverPicture);
}

void WaterfallView::OpenRecording() {
  QString filter = QString(RecordingFilter).section(";;", 0, 0);
  const QString dir = recording_.isEmpty() ? QString() : QFileInfo(recording_).absolutePath();
  if (const std::optional<QString> path =
          dialogs_.openPicture(recording_, dir, RecordingFilter, filter))
    ShowRecording(*path);
}

void WaterfallView::ShowRecording(const QString& path) {
  const int generation = ++generation_;
  ++drawing_;
  const QString name = QFileInfo(path).fileName();
  info_->setText("Drawing the waterfall of " + name + "...");
  pool_.start([this, path, name, generation] {
    auto result = std::make_shared<Result>();
    result->name = path;  // shown by its file name
    result->generation = generation;
    result->folder = QFileInfo(path).absolutePath();
    result->recording = path;
    try {
      waterfall::Recording r(QFile::encodeName(path).toStdString());
      auto pictures = waterfall::AnalyseRecording(r, ViewSettings(r));
      result->shades = std::move(pictures.front().image);
      result->image = ToImage(*result->shades);
    } catch (const std::exception& e) {
      result->error = QString::fromStdString(e.what());
    }
    QMetaObject::invokeMethod(
        this, [this, result, generation] { Take(result, generation); }, Qt::QueuedConnection);
  });
}

void WaterfallView::RecoverPicture() {
  if (recording_.isEmpty()) return;
  ++recovering_;
  recoverButton_->setEnabled(false);
  const QString path = recording_;
  info_->setText("Looking for a picture in " + QFileInfo(path).fileName() + "...");
  pool_.start([this, path] {
    std::optional<tessaro::Picture> found;
    bool rowsSure = true;
    QString error;
    try {
      waterfall::Recording r(QFile::encodeName(path).toStdString());
      if (r.seconds() > waterfall::MaxRecoverSeconds + 0.5)
        throw std::runtime_error(waterfall::TooLongToRecover(r.seconds()));
      const std::vector<float> samples = waterfall::ReadMixed(r);
      const waterfall::RecoveredPicture p = waterfall::RecoverPicture(samples, r.rate(), {});
      rowsSure = p.rowsSure;
      tessaro::Picture picture =
          tessaro::Picture::Make(p.width, p.height, PixelFormat::Bgr24, SourceDepth::Bits24);
      for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
          uint8_t* px = picture.pixels.data() + picture.stride() * y + 3 * x;
          px[0] = px[1] = px[2] = p.grey[static_cast<size_t>(y) * p.width + x];
        }
      found = std::move(picture);
    } catch (const std::exception& e) {
      error = QString::fromStdString(e.what());
    }
    QMetaObject::invokeMethod(
        this,
        [this, path, found = std::move(found), rowsSure, error]() mutable {
          --recovering_;
          recoverButton_->setEnabled(!recording_.isEmpty());
          const QFileInfo info(path);
          if (!found) {
            info_->setText(info.fileName());
            dialogs_.error("No picture found in " + info.fileName() + ": " + error + ".");
          } else {
            info_->setText(info.fileName() + ": a picture of " + QString::number(found->width) +
                           " x " + QString::number(found->height) + " recovered" +
                           (rowsSure ? QString()
                                     : QString("; its rows are a guess (their crossfades hardly "
                                               "show): tessaro-cli --recover --rows N takes the "
                                               "height")));
            // Named as a picture beside the recording, so its sound is
            // proposed there too.
            if (recovered_)
              recovered_(
                  std::move(*found),
                  QDir(info.absolutePath()).filePath(info.completeBaseName() + "-recovered.png"));
          }
          emit Recovered();
        },
        Qt::QueuedConnection);
  });
}

}  // namespace tessaro
