// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/preview.h"

#include <climits>
#include <cstdlib>
#include <utility>

namespace tessaro {

namespace {

// Which way the last segment ran; a turn back the other way gets a cap.
enum Direction {
  NoDirection = 0,
  TopToBottom = 1,
  BottomToTop = 2,
  LeftToRight = 4,
  RightToLeft = 8
};
constexpr int CapBegin = 1, CapEnd = 2;

struct Pixel {
  int x, y;
  bool operator==(const Pixel&) const = default;
};

int SwapCaps(int caps) {
  return (caps & CapBegin) << 1 | (caps & CapEnd) >> 1;
}

// a / b in 16.16 fixed point, truncated. The points lie on the surface or
// a pixel beyond, so a * 65536 fits in 32 bits.
int64_t Ratio16(int a, int b) {
  return a * 65536 / b;
}

// The painter's 1-pixel line: coordinates in 1/64 pixel, the minor axis in
// 1/65536 pixel, half a pixel more at a capped end, and care at every joint
// that no pixel is drawn twice and none is missing. Each segment steps along
// its longer axis, the major one; the other is the minor one.
class LineDrawer {
 public:
  LineDrawer(const PreviewSurface& surface, uint32_t argb) : s_(surface), argb_(argb) {}

  // Draws the segment; whether it was long enough to move the pen on.
  bool Segment(ProfilePoint from, ProfilePoint to, int caps) {
    const bool moved = std::abs(to.x - from.x) + std::abs(to.y - from.y) >= 1;
    if (std::abs(to.x - from.x) < std::abs(to.y - from.y))
      return Steps<true>(from, to, caps) || moved;
    if (to.x == from.x) return true;
    return Steps<false>(from, to, caps) || moved;
  }

  // For a closed polyline: the last pixel and direction of the segment that
  // ends where the first begins, so the joint there is done like the others.
  void EndOfClosing(ProfilePoint from, ProfilePoint to) {
    lastPixel_ = {INT_MIN, INT_MIN};
    if (std::abs(to.x - from.x) < std::abs(to.y - from.y))
      Ends<true>(from, to);
    else if (to.x != from.x)
      Ends<false>(from, to);
  }

 private:
  // Major and minor coordinates of a point, in 1/64 pixel.
  template <bool Vertical>
  static void Split(ProfilePoint p, int& major, int& minor) {
    major = (Vertical ? p.y : p.x) * 64;
    minor = (Vertical ? p.x : p.y) * 64;
  }
  template <bool Vertical>
  static Pixel At(int major, int minor) {
    return Vertical ? Pixel{minor, major} : Pixel{major, minor};
  }

  template <bool Vertical>
  void Ends(ProfilePoint from, ProfilePoint to) {
    int a1, b1, a2, b2;
    Split<Vertical>(from, a1, b1);
    Split<Vertical>(to, a2, b2);
    const bool swapped = a1 > a2;
    if (swapped) std::swap(a1, a2), std::swap(b1, b2);
    const int64_t inc = Ratio16(b2 - b1, a2 - a1);
    int64_t b = int64_t{b1} * 1024;
    const int a = (a1 + 32) >> 6;
    const int as = (a2 + 32) >> 6;
    if (a == as) return;
    b += (int64_t{a} * 64 + (inc > 0 ? 32 : 0) - a1) * inc >> 6;
    lastPixel_ = swapped ? At<Vertical>(a, static_cast<int>(b >> 16))
                         : At<Vertical>(as - 1, static_cast<int>((b + (as - a - 1) * inc) >> 16));
    lastDir_ =
        Vertical ? (swapped ? BottomToTop : TopToBottom) : (swapped ? RightToLeft : LeftToRight);
    lastAxisAligned_ = std::abs(inc) < (1 << 14);
  }

  // Draws a segment along its major axis; whether any pixel was drawn.
  template <bool Vertical>
  bool Steps(ProfilePoint from, ProfilePoint to, int caps) {
    int a1, b1, a2, b2;
    Split<Vertical>(from, a1, b1);
    Split<Vertical>(to, a2, b2);
    Direction dir = Vertical ? TopToBottom : LeftToRight;
    const bool swapped = a1 > a2;
    if (swapped) {
      std::swap(a1, a2);
      std::swap(b1, b2);
      caps = SwapCaps(caps);
      dir = Vertical ? BottomToTop : RightToLeft;
    }
    const int64_t inc = Ratio16(b2 - b1, a2 - a1);
    int64_t b = int64_t{b1} * 1024;
    const int mask = Vertical ? (TopToBottom | BottomToTop) : (LeftToRight | RightToLeft);
    if ((lastDir_ ^ mask) == dir) caps |= swapped ? CapEnd : CapBegin;
    if (caps & CapBegin) {
      a1 -= 32;
      b -= inc >> 1;
    }
    if (caps & CapEnd) a2 += 32;
    int a = (a1 + 32) >> 6;
    int as = (a2 + 32) >> 6;
    // A begin cap must not round the first pixel away from the last one.
    if ((caps & CapBegin) && (Vertical ? lastPixel_.y : lastPixel_.x) == a + 1) ++a;

    Pixel last = lastPixel_;
    if (a != as) {
      b += (int64_t{a} * 64 + (inc > 0 ? 32 : 0) - a1) * inc >> 6;
      Pixel first = At<Vertical>(a, static_cast<int>(b >> 16));
      last = At<Vertical>(as - 1, static_cast<int>((b + (as - a - 1) * inc) >> 16));
      if (swapped) std::swap(first, last);
      const bool axisAligned = std::abs(inc) < (1 << 14);
      if (lastPixel_.x > INT_MIN) {
        const int dx = std::abs(lastPixel_.x - first.x), dy = std::abs(lastPixel_.y - first.y);
        if (first == lastPixel_) {
          // The joint's pixel is drawn already.
          if (swapped)
            --as;
          else
            ++a, b += inc;
        } else if (lastDir_ != dir &&
                   ((axisAligned && lastAxisAligned_ && dx != 0 && dy != 0) || dx > 1 || dy > 1)) {
          // A turn would leave a gap: one pixel more.
          if (swapped)
            ++as;
          else
            --a, b -= inc;
        } else if (lastDir_ == dir && dx <= 1 && dy > 1) {
          b += inc >> 1;
          const int minor = static_cast<int>((swapped ? b : b + (as - a - 1) * inc) >> 16);
          (Vertical ? last.x : last.y) = minor;
        }
      }
      lastDir_ = dir;
      lastAxisAligned_ = axisAligned;
      do {
        const Pixel p = At<Vertical>(a, static_cast<int>(b >> 16));
        Put(p.x, p.y);
        b += inc;
      } while (++a < as);
      lastPixel_ = last;
      return true;
    }
    lastPixel_ = last;
    return false;
  }

  void Put(int x, int y) {
    if (x < 0 || x >= s_.width || y < 0 || y >= s_.height) return;
    s_.pixels[static_cast<size_t>(y) * s_.stride + x] = argb_;
  }

  const PreviewSurface& s_;
  uint32_t argb_;
  Pixel lastPixel_{INT_MIN, INT_MIN};
  int lastDir_ = NoDirection;
  bool lastAxisAligned_ = false;
};

}  // namespace

bool DrawPolyline(const PreviewSurface& surface, const ProfilePoint* points, int n, uint32_t argb) {
  if (n < 2) return true;
  // Beyond a pixel outside the surface the painter clips in floating point
  // first; only points short of that are drawn here.
  for (int i = 0; i < n; ++i)
    if (points[i].x < -1 || points[i].x > surface.width + 1 || points[i].y < -1 ||
        points[i].y > surface.height + 1)
      return false;
  LineDrawer line(surface, argb);
  const bool closed = points[0].x == points[n - 1].x && points[0].y == points[n - 1].y;
  if (closed) line.EndOfClosing(points[n > 2 ? n - 2 : n - 1], points[0]);
  ProfilePoint from = points[0];
  for (int i = 1; i < n; ++i) {
    int caps = 0;
    if (!closed && i == 1) caps |= CapBegin;
    if (!closed && i == n - 1) caps |= CapEnd;
    const bool moved = line.Segment(from, points[i], caps);
    // A point too close to draw anything is skipped, so short steps add up.
    if (moved || i == 1 || i == n - 1) from = points[i];
  }
  return true;
}

}  // namespace tessaro
