// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/widgets.h"

#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPolygon>
#include <QSlider>
#include <QToolButton>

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

// Red is taken from the low byte and blue from the third, so 0x00336699 gives red 0x99, green 0x66
// and blue 0x33; the top byte is ignored.
QColor FromPacked(uint32_t bbggrr) {
  return QColor(bbggrr & 0xFF, (bbggrr >> 8) & 0xFF, (bbggrr >> 16) & 0xFF);
}

// The surface has a fixed size and 32-bit pixels, which DrawProfile relies on when it treats each
// line as bytesPerLine / 4 words; it starts black, so a pass that never clears still draws on
// black.
ProfileBox::ProfileBox(QWidget* parent)
    : QWidget(parent), surface_(PreviewWidth, PreviewHeight, QImage::Format_RGB32) {
  surface_.fill(Qt::black);
}

// Setting drawn_ here makes paintEvent show the surface from the first pass on instead of the
// panel's grey.
void ProfileBox::OpenPass(uint32_t pen) {
  inPass_ = true;
  drawn_ = true;
  SetPen(pen);
}

void ProfileBox::SetPen(uint32_t pen) {
  pen_ = FromPacked(pen);
  // rgba() gives 0xAARRGGBB with full alpha, the layout of a Format_RGB32 pixel, so DrawPolyline
  // can store argb_ directly.
  argb_ = pen_.rgba();
}

void ProfileBox::Clear() {
  // Outside a pass nothing is cleared, so the box keeps its last drawing.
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
  // When DrawPolyline reports that it did not draw the line, a QPainter on the surface draws the
  // same points with a one-pixel pen instead.
  if (DrawPolyline(s, points, n, argb_)) return;
  QPolygon line(n);
  for (int i = 0; i < n; ++i) line.setPoint(i, points[i].x, points[i].y);
  QPainter p(&surface_);
  p.setPen(QPen(pen_, 1, Qt::SolidLine));
  p.drawPolyline(line);
}

void ProfileBox::ClosePass() {
  // Only closing a pass schedules a repaint, so the widget never shows a half-drawn pass.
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
  // Only the thumb length changes; every other metric comes from the wrapped style.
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

// With stretching off, the picture is drawn at its own size from the top-left corner, and anything
// beyond the widget is cut off.
void PictureBox::paintEvent(QPaintEvent*) {
  if (image_.isNull()) return;
  QPainter p(this);
  // Without smoothing, a stretched picture repeats or drops whole pixels.
  p.setRenderHint(QPainter::SmoothPixmapTransform, false);
  if (!stretch_) {
    p.drawImage(0, 0, image_);
    return;
  }
  QRect target = rect();
  // A proportional fit keeps the top-left corner and leaves the rest blank: a 100x50 picture in a
  // 300x300 box is drawn 300x150.
  if (proportional_) {
    const QSize fitted = image_.size().scaled(size(), Qt::KeepAspectRatio);
    target = QRect(QPoint(0, 0), fitted);
  }
  p.drawImage(target, image_);
}

// ------------------------------------------------------------ factories

void SetBackground(QWidget* w, const QColor& c) {
  QPalette pal = w->palette();
  pal.setColor(QPalette::Window, c);
  w->setPalette(pal);
  // Without auto-fill the Window colour set above would not be painted behind the widget.
  w->setAutoFillBackground(true);
}

// The text colour while enabled; disabled text stays greyed.
void SetTextColour(QWidget* w, const QColor& c) {
  QPalette pal = w->palette();
  for (const auto group : {QPalette::Active, QPalette::Inactive}) {
    pal.setColor(group, QPalette::WindowText, c);
    pal.setColor(group, QPalette::ButtonText, c);
  }
  w->setPalette(pal);
}

void MakeBold(QWidget* w) {
  QFont f = w->font();
  f.setBold(true);
  w->setFont(f);
}

// A lowered box (a sunken rectangle) or a lowered frame (an etched groove).
QFrame* MakeBevel(QWidget* parent, const char* name, int x, int y, int w, int h, bool frame) {
  auto* b = new QFrame(parent);
  b->setObjectName(name);
  // The frame style draws a box outline, and the other style draws a solid sunken panel.
  b->setFrameStyle(frame ? (QFrame::Box | QFrame::Sunken) : (QFrame::Panel | QFrame::Sunken));
  b->setLineWidth(1);
  b->setGeometry(x, y, w, h);
  return b;
}

// A label that sizes itself to its text from its top-left corner.
QLabel* MakeLabel(QWidget* parent, const char* name, int x, int y, int w, int h,
                  const QString& text, bool autoSize) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(name);
  l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  l->setGeometry(x, y, w, h);
  // The flag is stored on the label so that SetCaption can later tell whether to resize it.
  l->setProperty("autoSize", autoSize);
  if (autoSize) l->adjustSize();
  return l;
}

// A field: its own background colour, fixed size, centred text.
QLabel* MakeField(QWidget* parent, const char* name, int x, int y, int w, int h,
                  const QString& text, const QColor& colour) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(name);
  l->setAlignment(Qt::AlignCenter);
  l->setGeometry(x, y, w, h);
  SetBackground(l, colour);
  return l;
}

void SetCaption(QLabel* l, const QString& text) {
  l->setText(text);
  if (l->property("autoSize").toBool()) l->adjustSize();
}

namespace {

// A button picture: its bottom-left pixel names the transparent colour.
QIcon Glyph(const QString& path) {
  const QImage img(path);
  // When the file cannot be read, the button gets an empty icon and shows only its text.
  if (img.isNull()) return {};
  QPixmap pm = QPixmap::fromImage(img);
  // Every pixel of the bottom-left pixel's colour becomes transparent.
  pm.setMask(pm.createMaskFromColor(img.pixelColor(0, img.height() - 1), Qt::MaskInColor));
  return QIcon(pm);
}

}  // namespace

QToolButton* MakeButton(QWidget* parent, const char* name, int x, int y, int w, int h,
                        const QString& text, const QString& icon) {
  auto* b = new QToolButton(parent);
  b->setObjectName(name);
  b->setText(text);
  b->setIcon(Glyph(icon));
  b->setIconSize(QSize(16, 16));
  b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  b->setAutoRaise(true);  // flat until pointed at
  // With NoFocus, clicking these buttons leaves keyboard focus where it was.
  b->setFocusPolicy(Qt::NoFocus);
  b->setGeometry(x, y, w, h);
  return b;
}

// A panel with a single sunken border, 2 pixels wide.
QFrame* MakePanel(QWidget* parent, const char* name, int x, int y, int w, int h) {
  auto* p = new QFrame(parent);
  p->setObjectName(name);
  p->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  p->setLineWidth(PanelBorder);
  p->setGeometry(x, y, w, h);
  SetBackground(p, Gray);
  return p;
}

QSize ToolWindowSize(QSize wanted, QSize room) {
  // What a window manager's frame and title bar take, with some margin.
  constexpr int FrameWidth = 40, FrameHeight = 80;
  // For example, 1200x900 wanted in a 1024x768 room becomes 984x688, while a smaller wish is kept
  // as it is; expandedTo keeps a very small room from giving a zero or negative size.
  return wanted.boundedTo(QSize(room.width() - FrameWidth, room.height() - FrameHeight))
      .expandedTo(QSize(1, 1));
}

QSlider* MakeSlider(QWidget* parent, const char* name, int x, int y, int w, int h) {
  auto* s = new QSlider(Qt::Horizontal, parent);
  s->setObjectName(name);
  s->setSingleStep(1);
  s->setPageStep(2);
  s->setTickPosition(QSlider::NoTicks);
  // StrongFocus lets both Tab and a click give the slider focus, so the arrow keys move it by
  // single steps.
  s->setFocusPolicy(Qt::StrongFocus);
  s->setGeometry(x, y, w, h);
  return s;
}

}  // namespace tessaro
