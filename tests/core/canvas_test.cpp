// SPDX-License-Identifier: GPL-3.0-or-later
// The canvas against its extended-precision reference: every frame checked
// within one step of a 16-bit sample.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <stdexcept>
#include <vector>

#include "core/canvas.h"
#include "core/canvas_fast.h"
#include "core/canvas_reference.h"

namespace tessaro {
namespace {

constexpr long double Lsb16 = 1.0L / 32768;

struct Case {
  const char* name;
  int32_t rate;
  int32_t carriers;
  int32_t slices;
  int64_t frames;
  CanvasScale scale;
  double low, high;
  int32_t channels;
  // Frames checked: [begin, begin + count) every `stride`; count 0 is all.
  int64_t begin;
  int64_t count;
  int64_t stride;
};

Canvas MakeCanvas(const Case& c) {
  Canvas canvas;
  canvas.rate = c.rate;
  canvas.frames = c.frames;
  canvas.slices = c.slices;
  std::mt19937 rng(c.carriers * 31 + c.slices);
  std::uniform_int_distribution<int> level(0, 255);
  for (int32_t ch = 0; ch < c.channels; ++ch) {
    std::vector<float> plane(static_cast<size_t>(c.carriers) * c.slices);
    // A picture's levels, with dark patches, which the synthesis skips.
    for (float& a : plane) {
      const int v = level(rng);
      a = v < 60 ? 0.0f : static_cast<float>(v) / 255.0f;
    }
    canvas.levels.push_back(std::move(plane));
  }
  PlanCanvas(canvas, c.carriers, c.scale, c.low, c.high);
  return canvas;
}

class CanvasAccuracy : public ::testing::TestWithParam<Case> {};

// Every path (the direct sum, the transform wherever a stretch is long
// enough for it, in both its builds, and the choice between them) against
// the same reference.
TEST_P(CanvasAccuracy, EveryFrameWithinOneLsbOfTheReference) {
  const Case& c = GetParam();
  const Canvas canvas = MakeCanvas(c);
  const int64_t count = c.count ? c.count : c.frames;
  std::vector<long double> ref;
  for (int64_t k = 0; k < count; k += c.stride)
    for (int32_t ch = 0; ch < c.channels; ++ch)
      ref.push_back(CanvasReference(canvas, c.begin + k, ch));
  struct Way {
    CanvasPath path;
    CanvasBuild build;
    const char* name;
  };
  for (const auto& [path, build, name] :
       {Way{CanvasPath::Direct, CanvasBuild::Best, "direct"},
        Way{CanvasPath::Transform, CanvasBuild::Best, "transform"},
        Way{CanvasPath::Transform, CanvasBuild::Portable, "transform, portable build"},
        Way{CanvasPath::Best, CanvasBuild::Best, "best"}}) {
    std::vector<float> frames(static_cast<size_t>(count) * c.channels);
    CanvasTransformUse(build);
    CanvasFramesBy(path, canvas, c.begin, c.begin + count, frames);
    CanvasTransformUse(CanvasBuild::Best);
    long double worst = 0;
    size_t r = 0;
    for (int64_t k = 0; k < count; k += c.stride)
      for (int32_t ch = 0; ch < c.channels; ++ch, ++r) {
        const long double error = std::fabs(frames[k * c.channels + ch] - ref[r]);
        worst = std::max(worst, error);
        ASSERT_LE(error, Lsb16) << name << ", frame " << c.begin + k << " channel " << ch << ": "
                                << frames[k * c.channels + ch] << " vs "
                                << static_cast<double>(ref[r]);
      }
    // Far better than the promise: a sign that nothing drifts.
    EXPECT_LT(worst, Lsb16 / 100) << name << ": " << static_cast<double>(worst * 32768) << " LSB";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CanvasAccuracy,
    ::testing::Values(
        Case{"LinearShortStereo", 48000, 16, 8, 4800, CanvasScale::Linear, 1000, 5000, 2, 0, 0, 1},
        Case{"LogSlicesOfOneFrame", 8000, 40, 500, 500, CanvasScale::Log, 50, 3999, 1, 0, 0, 1},
        Case{"Log768", 44100, 768, 64, 30000, CanvasScale::Log, 20, 20000, 1, 0, 0, 7},
        Case{"Linear4096", 96000, 4096, 10, 3000, CanvasScale::Linear, 0, 48000, 1, 0, 0, 11},
        // Half an hour at 48 kHz: the last frames, where the phase is largest.
        Case{"LogHalfHourEnd", 48000, 300, 200, 86400000, CanvasScale::Log, 30, 23000, 1,
             86400000 - 3000, 3000, 3},
        Case{"LinearLongMiddle", 192000, 100, 7, 192000 * 600, CanvasScale::Linear, 5000, 95000, 1,
             192000 * 300 - 1000, 2000, 1},
        // Slices longer than the largest transform, in stereo: pieces that
        // meet within a slice.
        Case{"LogLongSlicesStereo", 44100, 200, 3, 120000, CanvasScale::Log, 40, 20000, 2, 0, 0,
             17}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Canvas, ThreadsAndBlocksGiveTheSameSoundInOrder) {
  const Case c{"", 22050, 50, 33, 300001, CanvasScale::Log, 100, 10000, 2, 0, 0, 1};
  const Canvas canvas = MakeCanvas(c);
  std::vector<float> whole(static_cast<size_t>(c.frames) * 2);
  CanvasFrames(canvas, 0, c.frames, whole);
  std::vector<float> streamed;
  // Progress follows the blocks handed out, to the last frame.
  std::vector<int64_t> told;
  SynthesizeCanvas(
      canvas,
      [&](std::span<const float> b) { streamed.insert(streamed.end(), b.begin(), b.end()); }, 3,
      [&](int64_t made, int64_t frames) {
        EXPECT_EQ(frames, c.frames);
        EXPECT_EQ(made * 2, static_cast<int64_t>(streamed.size()));
        told.push_back(made);
      });
  ASSERT_GT(told.size(), 1u);
  EXPECT_EQ(told.back(), c.frames);
  ASSERT_EQ(streamed.size(), whole.size());
  for (size_t i = 0; i < whole.size(); ++i)
    ASSERT_NEAR(streamed[i], whole[i], 1e-6) << "sample " << i;
}

// A sink that fails (a full disk) stops the threads, and its error comes
// out with no block handed after it.
TEST(Canvas, ASinkThatFailsStopsTheWork) {
  const Case c{"", 22050, 50, 33, 300001, CanvasScale::Log, 100, 10000, 1, 0, 0, 1};
  const Canvas canvas = MakeCanvas(c);
  int blocks = 0;
  EXPECT_THROW(SynthesizeCanvas(
                   canvas,
                   [&](std::span<const float>) {
                     if (++blocks == 3) throw std::runtime_error("disk full");
                   },
                   3),
               std::runtime_error);
  EXPECT_EQ(blocks, 3);
}

TEST(Canvas, OneCarrierGlidesFromItsLevelToSilence) {
  Canvas canvas;
  canvas.rate = 8000;
  canvas.frames = 1000;
  canvas.slices = 1;
  canvas.levels = {{1.0f}};
  PlanCanvas(canvas, 1, CanvasScale::Linear, 1000, 1000);
  EXPECT_DOUBLE_EQ(canvas.step[0], 0.125);
  EXPECT_DOUBLE_EQ(canvas.gain, 0.89);
  std::vector<float> f(1000);
  CanvasFrames(canvas, 0, 1000, f);
  // 1000 Hz at 8000 Hz: a quarter cycle is 2 frames; frame 2 is the first
  // crest, frame 498 a crest about halfway down the glide.
  EXPECT_NEAR(f[2], 0.89 * (0.5 + 0.5 * std::cos(M_PI * 2 / 1000)), 1e-6);
  EXPECT_NEAR(f[498], 0.89 * (0.5 + 0.5 * std::cos(M_PI * 498 / 1000)), 1e-6);
  EXPECT_NEAR(f[0], 0, 1e-9);
}

TEST(Canvas, RefusesWhatItCannotMake) {
  struct Bad {
    int32_t rate, carriers, slices;
    int64_t frames;
    CanvasScale scale;
    double low, high;
  };
  for (const Bad& b : {Bad{7999, 4, 4, 100, CanvasScale::Linear, 0, 1000},
                       Bad{192001, 4, 4, 100, CanvasScale::Linear, 0, 1000},
                       Bad{8000, 4097, 4, 100, CanvasScale::Linear, 0, 1000},
                       Bad{8000, 4, 101, 100, CanvasScale::Linear, 0, 1000},
                       Bad{8000, 4, 4, 8000LL * 3601, CanvasScale::Linear, 0, 1000},
                       Bad{8000, 4, 4, 100, CanvasScale::Linear, 0, 4001},
                       Bad{8000, 4, 4, 100, CanvasScale::Log, 0, 1000},
                       Bad{8000, 4, 4, 100, CanvasScale::Linear, 3000, 1000}}) {
    Canvas canvas;
    canvas.rate = b.rate;
    canvas.frames = b.frames;
    canvas.slices = b.slices;
    canvas.levels = {std::vector<float>(static_cast<size_t>(b.carriers) * b.slices, 0.5f)};
    EXPECT_THROW(PlanCanvas(canvas, b.carriers, b.scale, b.low, b.high), std::invalid_argument)
        << b.rate << " Hz, " << b.carriers << " carriers, " << b.frames << " frames";
  }
}

TEST(Canvas, SilentLevelsGiveSilence) {
  Canvas canvas;
  canvas.rate = 8000;
  canvas.frames = 4000;
  canvas.slices = 4;
  canvas.levels = {std::vector<float>(40, 0.0f)};
  PlanCanvas(canvas, 10, CanvasScale::Log, 100, 3000);
  std::vector<float> f(4000, 1.0f);
  CanvasFrames(canvas, 0, 4000, f);
  for (float v : f) ASSERT_EQ(v, 0.0f);
}

}  // namespace
}  // namespace tessaro
