// SPDX-License-Identifier: GPL-3.0-or-later
// The controls of the main window as it builds them: the factories that give
// each kind its look, the profile preview (a drawing surface that keeps its
// last drawing) and the grey picture display.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QProxyStyle>
#include <QWidget>
#include <cstdint>

#include "core/params.h"

class QFrame;
class QLabel;
class QSlider;
class QToolButton;

namespace tessaro {

// The window's colours.
inline const QColor MoneyGreen(192, 220, 192);
inline const QColor Gray(128, 128, 128);
inline const QColor Lime(0, 255, 0);
inline const QColor Red(255, 0, 0);
inline const QColor Yellow(255, 255, 0);

// Where a panel's client area starts: its sunken border is 2 pixels wide.
inline constexpr int PanelBorder = 2;

void SetBackground(QWidget* w, const QColor& c);
// The text colour while enabled; disabled text stays greyed.
void SetTextColour(QWidget* w, const QColor& c);
void MakeBold(QWidget* w);
// A lowered box (a sunken rectangle) or a lowered frame (an etched groove).
QFrame* MakeBevel(QWidget* parent, const char* name, int x, int y, int w, int h, bool frame);
// A label that sizes itself to its text from its top-left corner.
QLabel* MakeLabel(QWidget* parent, const char* name, int x, int y, int w, int h,
                  const QString& text, bool autoSize);
// A field: its own background colour, fixed size, centred text.
QLabel* MakeField(QWidget* parent, const char* name, int x, int y, int w, int h,
                  const QString& text, const QColor& colour);
// The label's text; a label that sizes itself follows it.
void SetCaption(QLabel* l, const QString& text);
// A flat button with a picture beside its text; the picture's bottom-left
// pixel names its transparent colour.
QToolButton* MakeButton(QWidget* parent, const char* name, int x, int y, int w, int h,
                        const QString& text, const QString& icon);
// A grey panel with a single sunken border, PanelBorder pixels wide.
QFrame* MakePanel(QWidget* parent, const char* name, int x, int y, int w, int h);
// A horizontal slider, moved by single steps and pages of 2.
QSlider* MakeSlider(QWidget* parent, const char* name, int x, int y, int w, int h);

// A tool window's first size: `wanted`, made smaller where the room of the
// screen it opens on (in the same logical pixels) cannot hold it with its
// frame and title bar.
QSize ToolWindowSize(QSize wanted, QSize room);

// The windows' face: "MS Sans Serif", 11 pixels (8 points at 96 dpi). Where
// it does not exist, faces of about its width stand in before any sans.
QFont WindowFont();

// A packed 0x00BBGGRR colour (red in the low byte) as a QColor.
QColor FromPacked(uint32_t bbggrr);

// The profile preview, PreviewWidth x PreviewHeight (ui/preview.h). Drawing happens in passes: open
// (lock the surface, set the pen), clear, draw profiles, close. What the box shows is the last
// drawing; before the first pass it lets its panel's grey through.
class ProfileBox : public QWidget {
 public:
  explicit ProfileBox(QWidget* parent);

  void OpenPass(uint32_t pen);
  void SetPen(uint32_t pen);
  void Clear();
  // A polyline through points 0..n-1; fewer than two draw nothing.
  void DrawProfile(const ProfilePoint* points, int n);
  void ClosePass();

  bool InPass() const { return inPass_; }
  bool Drawn() const { return drawn_; }
  const QImage& Surface() const { return surface_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QImage surface_;
  QColor pen_;
  uint32_t argb_ = 0;  // pen_ as a pixel of the surface
  bool inPass_ = false;
  bool drawn_ = false;
};

// Holds a preview pass open for one scope, so every way out releases it.
class PreviewPass {
 public:
  PreviewPass(ProfileBox& box, uint32_t pen) : box_(box) { box_.OpenPass(pen); }
  ~PreviewPass() { box_.ClosePass(); }
  PreviewPass(const PreviewPass&) = delete;
  PreviewPass& operator=(const PreviewPass&) = delete;

 private:
  ProfileBox& box_;
};

// Slider thumbs 18 pixels long in whatever style the program runs.
class SliderThumbStyle : public QProxyStyle {
 public:
  static constexpr int ThumbLength = 18;
  int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                  const QWidget* widget = nullptr) const override;
};

// A picture display: at its own size, or stretched to the control keeping
// its proportions, pixels repeated or dropped (no smoothing).
class PictureBox : public QWidget {
 public:
  explicit PictureBox(QWidget* parent) : QWidget(parent) {}

  void SetPicture(const QImage& image);
  const QImage& Picture() const { return image_; }
  void SetStretch(bool on);
  void SetProportional(bool on);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QImage image_;
  bool stretch_ = false;
  bool proportional_ = false;
};

}  // namespace tessaro
