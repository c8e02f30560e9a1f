#include "ui/widgets.h"

#include <QPainter>
#include <QPolygon>

#include "ui/preview.h"

namespace tessaro {

QFont WindowFont() {
  QFont font;
  font.setFamilies({"MS Sans Serif", "Microsoft Sans Serif", "Arial", "Liberation Sans",
                    "Helvetica", "Nimbus Sans"});
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(11);
  return font;
}

QColor FromPacked(uint32_t bbggrr) {
  return QColor(bbggrr & 0xFF, (bbggrr >> 8) & 0xFF, (bbggrr >> 16) & 0xFF);
}

ProfileBox::ProfileBox(QWidget* parent)
    : QWidget(parent), surface_(PreviewWidth, PreviewHeight, QImage::Format_RGB32) {
  surface_.fill(Qt::black);
}

void ProfileBox::OpenPass(uint32_t pen) {
  inPass_ = true;
  drawn_ = true;
  SetPen(pen);
}

void ProfileBox::SetPen(uint32_t pen) {
  pen_ = FromPacked(pen);
  argb_ = pen_.rgba();
}

void ProfileBox::Clear() {
  if (!inPass_) return;
  surface_.fill(Qt::black);
}

void ProfileBox::DrawProfile(const ProfilePoint* points, int n) {
  if (!inPass_ || n < 2) return;
  // The painter's own pixels, drawn straight into the surface: a painter
  // set up for each of a pass's hundreds of profiles took most of a slider
  // step.
  const PreviewSurface s{reinterpret_cast<uint32_t*>(surface_.bits()),
                         static_cast<int>(surface_.bytesPerLine() / 4), surface_.width(),
                         surface_.height()};
  if (DrawPolyline(s, points, n, argb_)) return;
  QPolygon line(n);
  for (int i = 0; i < n; ++i) line.setPoint(i, points[i].x, points[i].y);
  QPainter p(&surface_);
  p.setPen(QPen(pen_, 1, Qt::SolidLine));
  p.drawPolyline(line);
}

void ProfileBox::ClosePass() {
  inPass_ = false;
  update();
}

void ProfileBox::paintEvent(QPaintEvent*) {
  if (!drawn_) return;  // the panel's grey shows through
  QPainter p(this);
  p.drawImage(0, 0, surface_);
}

int SliderThumbStyle::pixelMetric(PixelMetric metric, const QStyleOption* option,
                                  const QWidget* widget) const {
  if (metric == PM_SliderLength) return ThumbLength;
  return QProxyStyle::pixelMetric(metric, option, widget);
}

void PictureBox::SetPicture(const QImage& image) {
  image_ = image;
  update();
}

void PictureBox::SetStretch(bool on) {
  stretch_ = on;
  update();
}

void PictureBox::SetProportional(bool on) {
  proportional_ = on;
  update();
}

void PictureBox::paintEvent(QPaintEvent*) {
  if (image_.isNull()) return;
  QPainter p(this);
  p.setRenderHint(QPainter::SmoothPixmapTransform, false);
  if (!stretch_) {
    p.drawImage(0, 0, image_);
    return;
  }
  QRect target = rect();
  if (proportional_) {
    const QSize fitted = image_.size().scaled(size(), Qt::KeepAspectRatio);
    target = QRect(QPoint(0, 0), fitted);
  }
  p.drawImage(target, image_);
}

}  // namespace tessaro
