// SPDX-License-Identifier: GPL-3.0-or-later
// The one shaping step: what the fit is given for each choice, and the rule
// that a text picture takes no caption.
#include "convert/shaping.h"

#include <gtest/gtest.h>

#include <utility>

#include "waterfall/text.h"

namespace tessaro {
namespace {

// 4 x 3, each pixel's three bytes telling its column.
Picture Columns() {
  Picture p = Picture::Make(4, 3, PixelFormat::Bgr24, SourceDepth::Bits24);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x)
      for (int k = 0; k < 3; ++k) p.row(y)[3 * x + k] = static_cast<uint8_t>(10 * x + k);
  return p;
}

PictureShaping Shaping(std::optional<std::string> text, std::string caption, bool lsb = false,
                       Rgb background = {0, 0, 0}) {
  PictureShaping s;
  s.text = std::move(text);
  s.caption = std::move(caption);
  s.lsb = lsb;
  s.background = background;
  return s;
}

bool SamePixels(const Picture& a, const Picture& b) {
  return a.width == b.width && a.height == b.height && a.pixels == b.pixels;
}

TEST(Shaping, ATextPictureTakesNoCaption) {
  const PictureShaping text = Shaping("CQ", "N0CALL");
  EXPECT_FALSE(text.TakesCaption());
  EXPECT_FALSE(text.CaptionApplies());
  const PictureShaping picture = Shaping(std::nullopt, "N0CALL");
  EXPECT_TRUE(picture.CaptionApplies());
  EXPECT_FALSE(PictureShaping{}.CaptionApplies()) << "an empty caption is none";
  // The caption is left off the text picture, not drawn under it.
  EXPECT_TRUE(SamePixels(ShapePicture({}, text, 120), waterfall::RenderText("CQ", 120)));
}

TEST(Shaping, EachChoiceShapesThePicture) {
  const Picture source = Columns();
  EXPECT_FALSE(Shaping(std::nullopt, "", false, {255, 255, 255}).Reshapes())
      << "the background is laid when the file is read";
  EXPECT_TRUE(SamePixels(ShapePicture(source, {}, 120), source));

  const Picture mirrored = ShapePicture(source, Shaping(std::nullopt, "", true), 120);
  ASSERT_EQ(mirrored.width, 4);
  for (int x = 0; x < 4; ++x) EXPECT_EQ(mirrored.row(2)[3 * x], source.row(2)[3 * (3 - x)]) << x;

  const Picture captioned = ShapePicture(source, Shaping(std::nullopt, "N0CALL"), 120);
  EXPECT_TRUE(SamePixels(captioned, waterfall::WithCaption(source, "N0CALL", 120)));
  EXPECT_GT(captioned.height, source.height);
  // Mirrored after the caption: the caption reads mirrored too.
  Picture both = waterfall::WithCaption(source, "N0CALL", 120);
  MirrorColumns(both);
  EXPECT_TRUE(SamePixels(ShapePicture(source, Shaping(std::nullopt, "N0CALL", true), 120), both));
}

}  // namespace
}  // namespace tessaro
