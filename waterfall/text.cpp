// SPDX-License-Identifier: GPL-3.0-or-later
#include "waterfall/text.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/text.h"
#include "picture/fit.h"

namespace tessaro::waterfall {
namespace {

// Below this many pixels a face is no longer readable on a waterfall.
constexpr int MinPixelSize = 7;
// The largest pixel size tried, which caps RenderText's first guess however wide or tall the space
// is.
constexpr int MaxPixelSize = 1000;

// The bold sans face, loaded once for the whole run.
class Font {
 public:
  // Steps run in order: fontconfig loads its configuration, the pattern gets the configuration's
  // rules and then the defaults, the best match gives a file and face index, and FreeType then
  // opens that face; any failed step throws TextError.
  Font() {
    config_ = FcInitLoadConfigAndFonts();
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif:bold"));
    if (config_ == nullptr || pattern == nullptr) throw TextError("fontconfig cannot start");
    FcConfigSubstitute(config_, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    match_ = FcFontMatch(config_, pattern, &result);
    FcPatternDestroy(pattern);
    FcChar8* file = nullptr;
    int index = 0;
    if (match_ == nullptr || FcPatternGetString(match_, FC_FILE, 0, &file) != FcResultMatch)
      throw TextError("no sans-serif font found (fontconfig)");
    // FC_INDEX picks the face inside a file that holds several; when the match has none, index
    // stays 0, the file's first face.
    FcPatternGetInteger(match_, FC_INDEX, 0, &index);
    if (FT_Init_FreeType(&library_) != 0) throw TextError("FreeType cannot start");
    if (FT_New_Face(library_, reinterpret_cast<const char*>(file), index, &face_) != 0)
      throw TextError(std::string("cannot load the font ") + reinterpret_cast<const char*>(file));
  }
  // Releases in the reverse order of creation: the FreeType face before the library that owns it,
  // then the matched pattern and the configuration.
  ~Font() {
    if (face_ != nullptr) FT_Done_Face(face_);
    if (library_ != nullptr) FT_Done_FreeType(library_);
    if (match_ != nullptr) FcPatternDestroy(match_);
    if (config_ != nullptr) FcConfigDestroy(config_);
  }
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  FT_Face face() const { return face_; }

 private:
  FcConfig* config_ = nullptr;
  FcPattern* match_ = nullptr;
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
};

// The function-local static loads the font on the first call only; every later call gets the same
// face.
FT_Face TheFace() {
  static const Font font;
  return font.face();
}

// Utf8Length gives the byte length of the sequence at `at`, or 0 when it is invalid. The lead byte
// keeps 7 - n bits (mask 0x7F >> n) and each continuation byte adds six, so 0xC3 0xA9 gives (0xC3
// & 0x1F) << 6 | 0x29 = 0xE9.
std::u32string DecodeUtf8(const std::string& text) {
  std::u32string out;
  for (size_t at = 0; at < text.size();) {
    const size_t n = Utf8Length(text, at);
    if (n == 0) throw TextError("the text is not valid UTF-8");
    const auto lead = static_cast<unsigned char>(text[at]);
    char32_t c = n == 1 ? lead : lead & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) c = c << 6 | (static_cast<unsigned char>(text[at + k]) & 0x3F);
    out += c;
    at += n;
  }
  return out;
}

// Grey coverage, one byte a pixel.
struct Canvas {
  int width = 0, height = 0;
  std::vector<uint8_t> cover;
};

// Bounds are inclusive pixel coordinates. They start inverted, so empty() holds until the first
// add, and the first add's min and max simply take that point.
struct Extent {
  int left = std::numeric_limits<int>::max(), right = std::numeric_limits<int>::min();
  int top = std::numeric_limits<int>::max(), bottom = std::numeric_limits<int>::min();
  bool empty() const { return left > right; }
  void add(int l, int t, int r, int b) {
    left = std::min(left, l), right = std::max(right, r);
    top = std::min(top, t), bottom = std::max(bottom, b);
  }
};

// A slash through the glyph's box from its lower left to its upper right,
// as thick as the glyph's left stroke: call-sign printing's zero, which no
// reader (or OCR) of a waterfall takes for the letter O.
void SlashZero(const FT_Bitmap& bitmap, int left, int top, Canvas& canvas) {
  // The stroke is measured on the bitmap's middle row: skip columns below half coverage, then
  // count the run at or above it. A stroke of 5 gives half = 2.0, so the slash is solid within 1.5
  // pixels of its centre line and fades to nothing at 2.5.
  const int w = static_cast<int>(bitmap.width), h = static_cast<int>(bitmap.rows);
  if (w < 3 || h < 3) return;
  const unsigned char* middle = bitmap.buffer + (h / 2) * bitmap.pitch;
  int first = 0;
  while (first < w && middle[first] < 128) ++first;
  int stroke = 0;
  while (first + stroke < w && middle[first + stroke] >= 128) ++stroke;
  const double half = std::max(0.6, 0.4 * stroke);
  // From a fifth in at the bottom left to a fifth in at the top right.
  const double x0 = 0.2 * w, y0 = 0.85 * h, x1 = 0.8 * w, y1 = 0.15 * h;
  const double dx = x1 - x0, dy = y1 - y0, length2 = dx * dx + dy * dy;
  for (int row = 0; row < h; ++row) {
    for (int col = 0; col < w; ++col) {
      const double px = col + 0.5, py = row + 0.5;
      // Projects the pixel centre onto the segment and clamps t to [0, 1], so distance is to the
      // nearest point of the segment and its ends come out rounded.
      const double t = std::clamp(((px - x0) * dx + (py - y0) * dy) / length2, 0.0, 1.0);
      const double distance = std::hypot(px - (x0 + t * dx), py - (y0 + t * dy));
      const double cover = std::clamp(half + 0.5 - distance, 0.0, 1.0);
      const int cx = left + col, cy = top + row;
      if (cover <= 0 || cx < 0 || cy < 0 || cx >= canvas.width || cy >= canvas.height) continue;
      uint8_t& cell = canvas.cover[static_cast<size_t>(cy) * canvas.width + cx];
      // Keeps the larger coverage, so the slash never lightens the glyph's own ink.
      cell = std::max(cell, static_cast<uint8_t>(std::lround(cover * 255)));
    }
  }
}

// Sets one line with its pen starting at x and its baseline at y; draws
// into the canvas when there is one. Returns the ink's extent.
Extent SetLine(FT_Face face, const std::u32string& line, int x, int y, Canvas* canvas) {
  // Kerning and advances are 26.6 fixed point, shifted right by 6 to whole pixels. Glyph index 0
  // (no glyph for the character) gets no kerning on either side.
  Extent ink;
  FT_UInt previous = 0;
  for (const char32_t c : line) {
    const FT_UInt glyph = FT_Get_Char_Index(face, c);
    if (previous != 0 && glyph != 0 && FT_HAS_KERNING(face)) {
      FT_Vector kern{};
      if (FT_Get_Kerning(face, previous, glyph, FT_KERNING_DEFAULT, &kern) == 0) x += kern.x >> 6;
    }
    previous = glyph;
    // A glyph that fails to load draws nothing and leaves the pen where it is.
    if (FT_Load_Glyph(face, glyph, FT_LOAD_RENDER) != 0) continue;
    const FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    // bitmap_top is measured upward from the baseline, so subtracting it from y gives the bitmap's
    // top row in downward canvas rows.
    const int left = x + slot->bitmap_left, top = y - slot->bitmap_top;
    for (unsigned row = 0; row < bitmap.rows; ++row) {
      for (unsigned col = 0; col < bitmap.width; ++col) {
        const uint8_t v = bitmap.buffer[row * bitmap.pitch + col];
        if (v == 0) continue;
        const int px = left + static_cast<int>(col), py = top + static_cast<int>(row);
        // The extent takes every inked pixel, including those off the canvas or with no canvas at
        // all, which is how Measure gets sizes without drawing.
        ink.add(px, py, px, py);
        if (canvas != nullptr && px >= 0 && py >= 0 && px < canvas->width && py < canvas->height) {
          uint8_t& cell = canvas->cover[static_cast<size_t>(py) * canvas->width + px];
          cell = std::max(cell, v);
        }
      }
    }
    // The slash goes over the zero's glyph at the same left and top as its bitmap.
    if (c == U'0' && canvas != nullptr) SlashZero(bitmap, left, top, *canvas);
    x += static_cast<int>(slot->advance.x >> 6);
  }
  return ink;
}

struct Layout {
  int pitch = 0;  // baseline to baseline
  std::vector<Extent> lines;
  Extent all;  // with each line at its own baseline, pen at 0
};

Layout Measure(FT_Face face, const std::vector<std::u32string>& lines, int pixels) {
  if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixels)) != 0)
    throw TextError("the font cannot be set at " + std::to_string(pixels) + " pixels");
  Layout l;
  // Rounds the 26.6 line height up to whole pixels: 1200 (18.75 pixels) gives 19.
  l.pitch = static_cast<int>((face->size->metrics.height + 63) >> 6);
  for (size_t i = 0; i < lines.size(); ++i) {
    // Line i has its baseline at i * pitch and its pen at 0, the same placement RenderText uses
    // before shifting.
    const Extent e = SetLine(face, lines[i], 0, static_cast<int>(i) * l.pitch, nullptr);
    l.lines.push_back(e);
    if (!e.empty()) l.all.add(e.left, e.top, e.right, e.bottom);
  }
  return l;
}

// The widest single line's ink in columns; lines with no ink count as 0.
int WidestInk(const Layout& l) {
  int widest = 0;
  for (const Extent& e : l.lines)
    if (!e.empty()) widest = std::max(widest, e.right - e.left + 1);
  return widest;
}

}  // namespace

// There is always at least one line: empty text gives one empty line, and a trailing break adds an
// empty last line. A backslash not followed by n is kept as it is.
std::vector<std::string> TextLines(const std::string& text) {
  std::vector<std::string> lines(1);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      lines.emplace_back();
    } else if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
      lines.emplace_back();
      ++i;
    } else {
      lines.back() += text[i];
    }
  }
  return lines;
}

Picture RenderText(const std::string& text, int32_t width, int32_t maxHeight) {
  std::vector<std::u32string> lines;
  for (const std::string& line : TextLines(text)) lines.push_back(DecodeUtf8(line));
  FT_Face face = TheFace();

  // A first measure at a middling size, scaled to the width; then down a
  // pixel at a time, as hinting does not scale exactly.
  constexpr int Probe = 64;
  const Layout probe = Measure(face, lines, Probe);
  if (probe.all.empty()) throw TextError("the text has nothing to draw");
  const int probeHeight = probe.all.bottom - probe.all.top + 1;
  // Scales the probe linearly: ink 200 wide at 64 pixels and width 100 give 64 * 100 / 200 + 1 =
  // 33. The +1 makes up for integer division, so the search below starts at or above the size that
  // fits.
  int pixels = std::min({MaxPixelSize, Probe * width / std::max(1, WidestInk(probe)) + 1,
                         Probe * maxHeight / probeHeight + 1});
  Layout l;
  // Measures again at each size, because hinted glyphs do not shrink in proportion.
  for (;; --pixels) {
    if (pixels < MinPixelSize)
      throw TextError("the text is too long to draw readably in " + std::to_string(width) + " x " +
                      std::to_string(maxHeight) + " pixels");
    l = Measure(face, lines, pixels);
    if (WidestInk(l) <= width && l.all.bottom - l.all.top + 1 <= maxHeight) break;
  }

  // Each line centred on the width, the ink's rows only.
  Canvas canvas{width, l.all.bottom - l.all.top + 1, {}};
  canvas.cover.assign(static_cast<size_t>(canvas.width) * canvas.height, 0);
  for (size_t i = 0; i < lines.size(); ++i) {
    const Extent& e = l.lines[i];
    if (e.empty()) continue;
    // Shifts the pen so the line's ink is centred: width 100, ink 60 wide with left 2 gives x = 20
    // - 2 = 18, so the ink spans columns 20 to 79.
    const int x = (width - (e.right - e.left + 1)) / 2 - e.left;
    // Subtracting all.top puts the topmost ink row of all the lines on canvas row 0.
    SetLine(face, lines[i], x, static_cast<int>(i) * l.pitch - l.all.top, &canvas);
  }
  Picture pic = Picture::Make(canvas.width, canvas.height, PixelFormat::Bgr24, SourceDepth::Bits24);
  // Coverage goes into all three channels alike, giving white ink on black.
  for (size_t i = 0; i < canvas.cover.size(); ++i)
    pic.pixels[3 * i] = pic.pixels[3 * i + 1] = pic.pixels[3 * i + 2] = canvas.cover[i];
  return pic;
}

Picture WithCaption(const Picture& picture, const std::string& text, int32_t carriers) {
  // A caption takes at most a quarter of the grid's rows.
  const int32_t stripRows = MaxTextRows / 4;
  // Returns the picture unchanged.
  if (picture.width <= 1 || picture.height <= 0) return picture;  // refused later as too narrow
  // Where the picture and a strip of the caption's proportions fit together.
  const Picture probe = RenderText(text, carriers, stripRows);
  const int64_t stripInSource =
      std::llround(static_cast<double>(probe.height) * picture.width / probe.width);
  const std::optional<FitSize> fit =
      ComputeFit(picture.width,
                 static_cast<int32_t>(std::min<int64_t>(picture.height + stripInSource,
                                                        std::numeric_limits<int32_t>::max())),
                 carriers);
  if (!fit || fit->width < 1) return picture;
  // The picture's rows at the fitted width, kept to its proportions and never below one.
  const int32_t rows =
      std::max<int32_t>(1, static_cast<int32_t>(std::lround(static_cast<double>(picture.height) *
                                                            fit->width / picture.width)));
  const Picture top = Resample(picture, fit->width, rows);
  // Drawn again at the fitted width, so each caption pixel falls on one grid column.
  const Picture strip = RenderText(text, fit->width, stripRows);
  Picture out =
      Picture::Make(fit->width, rows + strip.height, PixelFormat::Bgr24, SourceDepth::Bits24);
  // The strip's pixels are copied straight after the resampled picture's, which places the caption
  // below it.
  std::copy(top.pixels.begin(), top.pixels.end(), out.pixels.begin());
  std::copy(strip.pixels.begin(), strip.pixels.end(),
            out.pixels.begin() + static_cast<ptrdiff_t>(top.pixels.size()));
  return out;
}

}  // namespace tessaro::waterfall
