// SPDX-License-Identifier: GPL-3.0-or-later
// The session's whole conversion and the result a front end shows.
#include "convert/session.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/sound.h"

namespace tessaro {
namespace {

using Status = SessionResult::Status;

// A Bgr24 picture whose pixel (x, y) has grey level grey(x, y).
template <class Grey>
Picture GreyPicture(int32_t width, int32_t height, Grey grey) {
  Picture p = Picture::Make(width, height, PixelFormat::Bgr24, SourceDepth::Bits24);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      uint8_t* px = p.row(y) + 3 * x;
      px[0] = px[1] = px[2] = static_cast<uint8_t>(grey(x, y));
    }
  return p;
}

// A model and a session over fresh records, with the converter's keeping.
struct Converter {
  ConversionParameters p;
  SharedState s;
  ParameterModel model{p, s};
  ConversionSession session{model, GreyKeeping::Memory};
  test::CollectSink sink;
  Converter() {
    p.Duration = 2;
    s.LowFreq = 550;
    s.HighFreq = 2450;
    model.SetListener(&session);
  }
  SessionResult Convert(const Picture& picture, ConvertChoices choices = {}) {
    choices.seed = 1;
    return session.Convert(picture, choices, sink);
  }
};

ConvertChoices Forced(std::optional<int32_t> contrast = {},
                      std::optional<int32_t> brightness = {}) {
  ConvertChoices choices;
  choices.contrast = contrast;
  choices.brightness = brightness;
  choices.force = true;
  return choices;
}

// A ramp across the columns: the automatic levels make it ready.
int Ramp(int x, int) {
  return x * 2;
}

TEST(ConversionSession, EachOutcomeWithItsFigures) {
  {
    Converter c;
    const SessionResult r = c.Convert(GreyPicture(1, 50, Ramp));
    EXPECT_EQ(r.status, Status::TooNarrow);
    EXPECT_EQ(r.sourceWidth, 1);
    EXPECT_TRUE(c.sink.samples.empty());
  }
  {
    Converter c;
    const SessionResult r = c.Convert(GreyPicture(2000, 1, Ramp));
    EXPECT_EQ(r.status, Status::NoPixels);
    EXPECT_EQ(r.sourceWidth, 2000);
    EXPECT_EQ(r.picHeight, 0);
    EXPECT_EQ(r.carriers, 126);
    EXPECT_TRUE(c.sink.samples.empty());
  }
  {
    Converter c;
    const SessionResult r = c.Convert(GreyPicture(126, 40, [](int, int) { return 90; }));
    EXPECT_EQ(r.status, Status::NotReady);
    EXPECT_FALSE(r.readiness.contrastOk);
    EXPECT_EQ(r.greyMax - r.greyMin, 0);
    EXPECT_TRUE(c.sink.samples.empty());
  }
  {
    // Forced, the same picture makes its sound all the same.
    Converter c;
    const SessionResult r = c.Convert(GreyPicture(126, 40, [](int, int) { return 90; }), Forced());
    EXPECT_EQ(r.status, Status::Fitted);
    EXPECT_FALSE(r.readiness.ready());
    EXPECT_EQ(c.sink.samples.size(), size_t{40} * (2 * SampleRate / 40));
  }
  {
    Converter c;
    const SessionResult r = c.Convert(GreyPicture(126, 40, Ramp));
    ASSERT_EQ(r.status, Status::Fitted);
    EXPECT_TRUE(r.readiness.ready());
    EXPECT_EQ(r.picWidth, 126);
    EXPECT_EQ(r.picHeight, 40);
    EXPECT_EQ(c.sink.samples.size(), size_t{40} * (2 * SampleRate / 40));
  }
}

// Every conversion starts from the neutral levels, so the automatic ones
// come out the same whatever the previous picture left on the sliders; the
// chosen levels then replace them as slider moves would.
TEST(ConversionSession, LevelsStartNeutralAndChoicesReplaceThem) {
  Converter once;
  ASSERT_TRUE(once.Convert(GreyPicture(126, 40, Ramp)).ok());
  Converter twice;
  ASSERT_TRUE(twice.Convert(GreyPicture(126, 40, [](int, int) { return 90; }), Forced()).ok());
  twice.sink.samples.clear();
  ASSERT_TRUE(twice.Convert(GreyPicture(126, 40, Ramp)).ok());
  EXPECT_EQ(twice.p.Contrast, once.p.Contrast);
  EXPECT_EQ(twice.p.Brightness, once.p.Brightness);
  EXPECT_EQ(twice.sink.samples, once.sink.samples);

  Converter chosen;
  ASSERT_TRUE(chosen.Convert(GreyPicture(126, 40, Ramp), Forced(120, 130)).ok());
  EXPECT_EQ(chosen.p.Contrast, 120);
  EXPECT_EQ(chosen.p.Brightness, 130);
}

// Between a fit and its first level pass the sound is made from the grey
// picture as fitted, never from the previous picture's levels.
TEST(ConversionSession, AFitIsMadeAsShownUntilItsFirstPass) {
  ConversionParameters p;
  SharedState s;
  ParameterModel model(p, s);  // no listener: no level pass runs
  ConversionSession session(model, GreyKeeping::Memory);
  ASSERT_TRUE(session.Open(GreyPicture(126, 100, [](int, int) { return 200; })).ok());
  ASSERT_TRUE(session.Open(GreyPicture(126, 40, [](int x, int) { return x; })).ok());
  bool prepared = false;
  test::CollectSink sound;
  session.MakeSound(1, sound, nullptr, [&] {
    prepared = true;
    for (int x : {0, 7, 125}) EXPECT_EQ(s.Raster.at(x + 1, 1), x) << x;
    EXPECT_GT(s.SamplesPerRow, 0) << "the sound's size is known when it is prepared";
  });
  EXPECT_TRUE(prepared);
  EXPECT_EQ(sound.samples.size(), static_cast<size_t>(s.SamplesPerRow) * 40);
  for (int x : {0, 7, 125}) EXPECT_EQ(s.Raster.at(x + 1, 1), x) << x;
  EXPECT_EQ(s.Raster.at(1, 41), 0) << "rows past the new picture are cleared";
}

}  // namespace
}  // namespace tessaro
