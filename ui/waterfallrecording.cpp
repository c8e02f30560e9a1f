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
#include <tuple>

#include "core/soundfile.h"
#include "ui/dialogs.h"
#include "ui/texts.h"
#include "ui/waterfallresult.h"
#include "ui/waterfallview.h"
#include "waterfall/recording.h"
#include "waterfall/recover.h"
#include "waterfall/sound_picture.h"

namespace tessaro {
namespace {

constexpr const char* RecordingsRead = "The view opens recordings in WAV, FLAC or OGG.";
constexpr const char* RecordingFilter =
    "Recordings (WAV, FLAC, OGG) (*.wav *.WAV *.flac *.FLAC *.ogg *.OGG *.oga);;All files (*)";

// As the view shows our sounds: newest line at the top, our colours, at
// most the spectrogram's range below the peak, over the band where the
// sound is (a picture in a recording of 48 kHz would be a sliver of its
// whole band), a pixel a bin, 256 to 1024 pixels (a lone tone's band is
// narrow); about ten lines a second, 2000 at most (so an hour's recording
// is drawn, not refused).
waterfall::AnalysisSettings ViewSettings(waterfall::Recording& r,
                                         const std::function<bool()>& stopped) {
  waterfall::AnalysisSettings s;
  s.stopped = stopped;
  std::tie(s.low, s.high) = waterfall::BusyBand(r, stopped);
  s.width = std::clamp(static_cast<int>(std::lround((s.high - s.low) / waterfall::AnalysisBinHz)),
                       256, 1024);
  s.height = std::clamp(static_cast<int>(std::lround(r.seconds() * 10)), 64, 2000);
  s.widestRangeDb = waterfall::SpectrogramRangeDb;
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
  buttons->insertWidget(0, openButton_);
  buttons->insertWidget(1, recoverButton_);
  connect(openButton_, &QPushButton::clicked, this, &WaterfallView::OpenRecording);
  connect(recoverButton_, &QPushButton::clicked, this, &WaterfallView::RecoverPicture);
}

void WaterfallView::OpenRecording() {
  const QString dir = !recording_.isEmpty() ? QFileInfo(recording_).absolutePath()
                      : openFolder_         ? openFolder_()
                                            : QString();
  if (const std::optional<QString> path =
          dialogs_.openRecording(recording_, dir, RecordingFilter, this))
    ShowRecording(*path);
}

void WaterfallView::ShowRecording(const QString& path) {
  const int generation = ++generation_;
  asked_ = generation;
  ++drawing_;
  // Recover looks at the recording shown; none is while this one is drawn.
  recoverButton_->setEnabled(false);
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
      // Given up once the view goes or another sound is asked for.
      const auto stopped = [this, generation] { return closing_ || asked_ != generation; };
      auto pictures = waterfall::AnalyseRecording(r, ViewSettings(r, stopped));
      result->shades = std::move(pictures.front().image);
      result->image = ToImage(*result->shades);
    } catch (const SoundFileError& e) {
      result->error = WithFullStop(QString::fromStdString(e.what())) + " " + RecordingsRead;
    } catch (const std::exception& e) {
      result->error = QString::fromStdString(e.what());
    }
    QMetaObject::invokeMethod(
        this, [this, result, generation] { Take(result, generation); }, Qt::QueuedConnection);
  });
}

void WaterfallView::RecoverPicture() {
  if (!CanRecover()) return;
  ++recovering_;
  recoverButton_->setEnabled(false);
  const QString path = recording_;
  info_->setText("Looking for a picture in " + QFileInfo(path).fileName() + "...");
  pool_.start([this, path] {
    std::optional<tessaro::Picture> found;
    bool rowsSure = true;
    QString error;
    bool searched = false;  // or the recording could not be looked through
    try {
      waterfall::Recording r(QFile::encodeName(path).toStdString());
      if (r.seconds() > waterfall::MaxRecoverSeconds + 0.5)
        throw std::runtime_error(waterfall::TooLongToRecover(r.seconds()) +
                                 "; save the stretch that holds it as a recording of its own, "
                                 "or give it to tessaro-cli --recover with --from and --to");
      const std::vector<float> samples = waterfall::ReadMixed(r);
      searched = true;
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
        [this, path, found = std::move(found), rowsSure, error, searched]() mutable {
          --recovering_;
          recoverButton_->setEnabled(CanRecover());
          const QFileInfo info(path);
          // A drawing begun since keeps its line.
          if (!found) {
            if (taken_ == generation_) info_->setText(ShownText());
            dialogs_.error(
                WithFullStop((searched ? "No picture found in " : "Cannot look for a picture in ") +
                             info.fileName() + ": " + error),
                this);
          } else {
            if (taken_ == generation_)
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
