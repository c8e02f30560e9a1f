// SPDX-License-Identifier: GPL-3.0-or-later
// Pictures made from text: the text picture and the caption strip.
#include "waterfall/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "picture/fit.h"

namespace tessaro::waterfall {
namespace {

int Ink(const Picture& p) {
  int lit = 0;
  for (size_t i = 0; i < p.pixels.size(); i += 3) lit += p.pixels[i] > 128;
  return lit;
}

TEST(TextPicture, FillsTheGridWidthAndIsRepeatable) {
  const Picture a = RenderText("CQ DE N0CALL", 126);
  EXPECT_EQ(a.width, 126);
  EXPECT_GT(a.height, 8);
  EXPECT_LE(a.height, MaxTextRows);
  EXPECT_GT(Ink(a), a.width * a.height / 10) << "mostly blank";
  // Ink reaches both edges: the line fills the width.
  int leftmost = a.width, rightmost = -1;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x)
      if (a.row(y)[3 * x] > 0) leftmost = std::min(leftmost, x), rightmost = std::max(rightmost, x);
  EXPECT_LE(leftmost, 3);
  EXPECT_GE(rightmost, a.width - 4);
  EXPECT_EQ(RenderText("CQ DE N0CALL", 126).pixels, a.pixels);
  EXPECT_NE(RenderText("CQ DE N0CALM", 126).pixels, a.pixels);

  // Two lines, by a line break or by "\n" as typed: taller, the same width.
  const Picture two = RenderText("CQ DE\\nN0CALL", 126);
  EXPECT_EQ(two.width, 126);
  EXPECT_GT(two.height, a.height);
  EXPECT_EQ(RenderText("CQ DE\nN0CALL", 126).pixels, two.pixels);
  // Short text is kept to the grid's rows.
  EXPECT_LE(RenderText("I", 200).height, MaxTextRows);
}

// A zero is never read as the letter O: it carries a slash, so the middle
// of its box is inked where an O's is empty. The caption draws it alike.
TEST(TextPicture, ZeroIsNotTheLetterO) {
  const auto centre = [](const Picture& p) {
    int left = p.width, right = -1, top = p.height, bottom = -1;
    for (int y = 0; y < p.height; ++y)
      for (int x = 0; x < p.width; ++x)
        if (p.row(y)[3 * x] > 64)
          left = std::min(left, x), right = std::max(right, x), top = std::min(top, y),
          bottom = std::max(bottom, y);
    return p.row((top + bottom) / 2)[3 * ((left + right) / 2)];
  };
  for (const int width : {12, 40, 126}) {
    const Picture zero = RenderText("0", width), oh = RenderText("O", width);
    EXPECT_NE(zero.pixels, oh.pixels) << width;
    EXPECT_GT(centre(zero), 128) << width;
    EXPECT_LT(centre(oh), 64) << width;
  }
  Picture photo = Picture::Make(126, 60, PixelFormat::Bgr24, SourceDepth::Bits24);
  EXPECT_NE(WithCaption(photo, "N0CALL", 126).pixels, WithCaption(photo, "NOCALL", 126).pixels);
}

TEST(TextPicture, TextThatCannotBeDrawn) {
  for (const std::string& text : {std::string("   "), std::string("bad \xC3"),
                                  std::string("\xC0\xAF"), std::string(400, 'W')})
    EXPECT_THROW(RenderText(text, 126), TextError) << text;
}

TEST(Caption, AStripUnderThePictureAtTheGridsSize) {
  Picture photo = Picture::Make(300, 150, PixelFormat::Bgr24, SourceDepth::Bits24);
  for (size_t i = 0; i < photo.pixels.size(); ++i) photo.pixels[i] = 90;
  const Picture alone = Resample(photo, 126, 63);
  const Picture captioned = WithCaption(photo, "N0CALL", 126);
  EXPECT_EQ(captioned.width, 126);
  EXPECT_GT(captioned.height, alone.height) << "the strip adds rows";
  EXPECT_LE(captioned.height, MaxTextRows + 1);
  // The picture on top, unchanged in tone; the text below it.
  EXPECT_EQ(captioned.row(0)[0], 90);
  Picture strip = captioned;
  const int pictureRows = static_cast<int>(std::lround(150.0 * captioned.width / 300));
  strip.pixels.erase(strip.pixels.begin(),
                     strip.pixels.begin() + static_cast<ptrdiff_t>(strip.stride() * pictureRows));
  strip.height -= pictureRows;
  EXPECT_GT(Ink(strip), 0);
}

}  // namespace
}  // namespace tessaro::waterfall
