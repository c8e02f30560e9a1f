// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/waterfallview.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QThreadPool>
#include <QVBoxLayout>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "ui/dialogs.h"
#include "ui/texts.h"
#include "ui/waterfallresult.h"
#include "ui/widgets.h"
#include "waterfall/spectrogram.h"

namespace tessaro {

namespace {

// The drawing, scaled to the room it has, in its own proportions.
class Canvas : public QWidget {
 public:
  explicit Canvas(const QImage& image, QWidget* parent) : QWidget(parent), image_(image) {
    setMinimumSize(160, 120);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    if (image_.isNull()) return;
    const QSize size = image_.size().scaled(this->size(), Qt::KeepAspectRatio);
    const QRect target(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, image_);
  }

 private:
  const QImage& image_;
};

// A sound by its file, or by its picture while it has none.
QString SoundText(const QString& name, const QString& picture) {
  if (!name.isEmpty()) return QFileInfo(name).fileName();
  return "The sound of " + picture + ", not saved";
}

QImage ToImage(const waterfall::SpectrogramRows& rows) {
  const waterfall::SpectrogramLayout& l = rows.layout();
  QImage image(l.width, l.height, QImage::Format_Indexed8);
  QList<QRgb> colours;
  for (const waterfall::PaletteColour& c : waterfall::SpectrogramPalette())
    colours << qRgb(c.r, c.g, c.b);
  image.setColorTable(colours);
  for (int y = 0; y < l.height; ++y) rows.Shade(y, image.scanLine(y));
  return image;
}

}  // namespace

WaterfallView::WaterfallView(Dialogs& dialogs, std::function<std::optional<Sound>()> current,
                             QWidget* parent)
    : QWidget(parent, Qt::Tool), dialogs_(dialogs), current_(std::move(current)) {
  setObjectName("WaterfallView");
  setWindowTitle("Tessaro waterfall");
  setAttribute(Qt::WA_QuitOnClose, false);
  auto* canvas = new Canvas(image_, this);
  canvas->setObjectName("WaterfallCanvas");
  info_ = new QLabel("No sound made yet.", this);
  info_->setObjectName("WaterfallInfo");
  // A long name wraps instead of widening the window past its screen.
  info_->setWordWrap(true);
  currentButton_ = new QPushButton("Current settings", this);
  currentButton_->setObjectName("WaterfallCurrent");
  currentButton_->setToolTip("Make the sound of the picture as it is set now and show it");
  saveButton_ = new QPushButton("Save picture...", this);
  saveButton_->setObjectName("WaterfallSave");
  saveButton_->setEnabled(false);
  // The text on a line of its own: beside four buttons it had a word's
  // width, and a message stood a word a line.
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(currentButton_);
  buttons->addWidget(saveButton_);
  AddRecordingButtons(buttons);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(canvas, 1);
  layout->addWidget(info_);
  layout->addLayout(buttons);
  connect(currentButton_, &QPushButton::clicked, this, &WaterfallView::ShowCurrent);
  connect(saveButton_, &QPushButton::clicked, this, &WaterfallView::SavePicture);
  connect(this, &WaterfallView::Drawn, canvas, qOverload<>(&QWidget::update));
  resize(420, 520);
}

void WaterfallView::showEvent(QShowEvent* e) {
  // Sized to the screen it opens on: at a high scale factor a fixed size
  // could put its buttons off the screen.
  if (!sized_) {
    sized_ = true;
    const QScreen* on = parentWidget() ? parentWidget()->screen() : screen();
    if (on) resize(ToolWindowSize(QSize(420, 520), on->availableGeometry().size()));
  }
  QWidget::showEvent(e);
}

WaterfallView::~WaterfallView() {
  // A drawing under way still reports to this view; a recording's stops at
  // its next line (a window closed during a long one waited for it).
  closing_ = true;
  pool_.waitForDone();
}

int WaterfallView::ShowSound(Sound sound) {
  const int generation = ++generation_;
  asked_ = generation;
  ++drawing_;
  recoverButton_->setEnabled(false);  // until the view shows a recording
  info_->setText("Drawing the waterfall of " + SoundText(sound.name, sound.picture) + "...");
  pool_.start([this, sound = std::move(sound), generation] {
    auto result = std::make_shared<Result>();
    result->name = sound.name;
    result->picture = sound.picture;
    result->folder = sound.folder;
    result->generation = generation;
    try {
      const waterfall::SpectrogramLayout layout = waterfall::LayoutSpectrogram(
          sound.lowFreq, sound.highFreq, sound.carriers, sound.picHeight);
      result->rows = std::make_unique<waterfall::SpectrogramRows>(
          sound.samples, layout,
          waterfall::SpectrogramView{.newestAtTop = !sound.inverted, .mirrored = sound.lsb});
      result->image = ToImage(*result->rows);
    } catch (const std::exception& e) {
      result->error = QString::fromStdString(e.what());
    }
    QMetaObject::invokeMethod(
        this, [this, result, generation] { Take(result, generation); }, Qt::QueuedConnection);
  });
  return generation;
}

void WaterfallView::SoundSaved(int sound, const QString& path) {
  saved_ = {sound, path};
  if (!shown_ || shown_->generation != sound) return;
  shown_->name = path;
  info_->setText(ShownText());
}

QString WaterfallView::ShownText() const {
  return shown_ ? SoundText(shown_->name, shown_->picture) : QString();
}

void WaterfallView::Take(std::shared_ptr<Result> result, int generation) {
  --drawing_;
  if (generation != generation_) return;  // a later sound is on its way
  taken_ = generation;
  if (saved_.first == generation) result->name = saved_.second;
  if (!result->recording.isEmpty() && !result->error.isEmpty()) {
    // A recording the user chose: said as the main window says a picture
    // it cannot open; the view keeps what it showed.
    const QString name = QFileInfo(result->recording).fileName();
    info_->setText(shown_ ? ShownText() : QString("Cannot show " + name + "."));
    dialogs_.error(WithFullStop("Cannot show the recording " + name + ": " + result->error), this);
  } else if (!result->error.isEmpty()) {
    info_->setText("No waterfall of " + SoundText(result->name, result->picture) + ": " +
                   result->error);
  } else {
    shown_ = std::move(result);
    image_ = shown_->image;
    info_->setText(ShownText());
    recording_ = shown_->recording;
  }
  saveButton_->setEnabled(shown_ != nullptr);
  recoverButton_->setEnabled(CanRecover());
  emit Drawn();
}

void WaterfallView::ShowCurrent() {
  try {
    if (std::optional<Sound> sound = current_())
      ShowSound(std::move(*sound));
    else
      info_->setText("No picture to make a sound of.");
  } catch (const std::exception& e) {
    dialogs_.error(QString::fromStdString(e.what()), this);
  }
}

void WaterfallView::SavePicture() {
  if (!shown_) return;
  const QString stem =
      QFileInfo(shown_->name.isEmpty() ? shown_->picture : shown_->name).completeBaseName();
  const std::optional<QString> path = dialogs_.savePicture(
      (stem.isEmpty() ? QString("waterfall") : stem) + "-waterfall.png", shown_->folder, this);
  if (!path) return;
  const QByteArray name = QFile::encodeName(*path);
  std::FILE* f = std::fopen(name.constData(), "wb");
  if (f == nullptr) {
    dialogs_.error(
        "Cannot create file " + *path + ": " + QString::fromLocal8Bit(std::strerror(errno)) + ".",
        this);
    return;
  }
  QString why;
  try {
    if (shown_->shades)
      waterfall::WritePng(f, *shown_->shades);
    else
      waterfall::WritePng(f, *shown_->rows);
    if (std::ferror(f)) why = QString::fromLocal8Bit(std::strerror(errno));
  } catch (const std::exception& e) {
    why = QString::fromStdString(e.what());
  }
  if (std::fclose(f) != 0 && why.isEmpty()) why = QString::fromLocal8Bit(std::strerror(errno));
  if (!why.isEmpty()) {
    QFile::remove(*path);
    dialogs_.error("Cannot write file " + *path + ": " + why + ".", this);
  }
}

}  // namespace tessaro
