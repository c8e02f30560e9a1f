// The profile preview's coordinates and pens.
#include "ui/preview.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace tessaro {
namespace {

TEST(ProfileCoordinates, LevelsCarriersAndPens) {
  const std::pair<int32_t, int32_t> ys[] = {{0, 86}, {1, 86}, {2, 86}, {3, 85}, {255, 1}};
  for (const auto& [v, y] : ys) EXPECT_EQ(LevelToY(v), y) << v;

  EXPECT_EQ(CarrierToX(1, 80, 0), 2);  // 2.5
  EXPECT_EQ(CarrierToX(3, 80, 0), 8);  // 7.5
  const int32_t xs[] = {1, 3, 6, 9};
  for (int k = 0; k < 4; ++k) EXPECT_EQ(CarrierToX(k, 80, 1), xs[k]) << k;
  EXPECT_EQ(CarrierToX(126, 126, 1), 201);
  EXPECT_EQ(CarrierToX(200, 200, 0), 200);

  auto rgb = [](uint32_t c) {
    return std::vector<uint32_t>{c & 0xFF, c >> 8 & 0xFF, c >> 16 & 0xFF};
  };
  // Row r is drawn with the pen left after row r - 1; row 0 with the start pen.
  auto penOfRow = [](int r) { return r == 0 ? AdjustPenStart : AdjustPenAfterRow(r - 1); };
  EXPECT_EQ(rgb(penOfRow(0)), (std::vector<uint32_t>{240, 16, 240}));
  EXPECT_EQ(penOfRow(1), penOfRow(0));
  EXPECT_EQ(rgb(penOfRow(2)), (std::vector<uint32_t>{239, 17, 240}));
  EXPECT_EQ(rgb(penOfRow(232)), (std::vector<uint32_t>{9, 247, 240}));
  EXPECT_EQ(rgb(SynthesisPen), (std::vector<uint32_t>{0, 255, 255}));
}

}  // namespace
}  // namespace tessaro
