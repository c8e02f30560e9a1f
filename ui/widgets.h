// The two picture controls of the main window: the profile preview (a
// drawing surface that keeps its last drawing) and the grey picture display.
#pragma once

#include <QFont>
#include <QImage>
#include <QProxyStyle>
#include <QWidget>
#include <cstdint>

#include "core/params.h"

namespace tessaro {

// The windows' face: "MS Sans Serif", 11 pixels (8 points at 96 dpi). Where
// it does not exist, faces of about its width stand in before any sans.
QFont WindowFont();

// A packed 0x00BBGGRR colour (red in the low byte) as a QColor.
QColor FromPacked(uint32_t bbggrr);

// The profile preview, 200 x 87. Drawing happens in passes: open (lock the
// surface, set the pen), clear, draw profiles, close. What the box shows is
// the last drawing; before the first pass it lets its panel's grey through.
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
