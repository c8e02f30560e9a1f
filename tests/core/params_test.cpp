#include <gtest/gtest.h>

#include "core/params.h"

namespace tessaro {
namespace {

TEST(ParameterModel, DefaultsAtStartUp) {
  ConversionParameters p;
  SharedState s;
  ParameterModel m(p, s);
  m.StartUp();
  EXPECT_EQ(s.LowFreq, 550);
  EXPECT_EQ(s.HighFreq, 2450);
  EXPECT_EQ(FormatText(Text::CarrierCount, p, s), "126 carriers");
}

}  // namespace
}  // namespace tessaro
