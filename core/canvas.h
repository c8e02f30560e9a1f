// SPDX-License-Identifier: GPL-3.0-or-later
// The canvas: a sound of any rate, band and length. Each carrier is a sine at
// its own frequency; time is cut into equal slices, and within a slice each
// carrier's amplitude glides along a raised cosine from the slice's level to
// the next slice's (the last slice glides to silence). The classic preset is
// not made here: its samples follow their own literal rules.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace tessaro {

// The limits the canvas promises.
inline constexpr int32_t CanvasMinRate = 8000;
inline constexpr int32_t CanvasMaxRate = 192000;
inline constexpr int32_t CanvasMaxCarriers = 4096;
inline constexpr double CanvasMaxSeconds = 3600.0;

enum class CanvasScale { Linear, Log };

// What a canvas sound is made of. Levels are amplitudes 0..1, one plane per
// channel, slice after slice: levels[ch][slice * carriers + carrier].
struct Canvas {
  int32_t rate = 0;
  int64_t frames = 0;
  int32_t slices = 0;
  // Per carrier: cycles per sample (frequency / rate) and the starting phase
  // in cycles. These doubles are the model: the reference takes them as they
  // stand.
  std::vector<double> step;
  std::vector<double> phase;
  std::vector<std::vector<float>> levels;
  double gain = 1.0;  // every sample is gain * sum, then limited to -1..1

  int32_t carriers() const { return static_cast<int32_t>(step.size()); }
  int32_t channels() const { return static_cast<int32_t>(levels.size()); }
  // The first frame of slice j (j == slices gives frames).
  int64_t SliceStart(int64_t j) const { return j * frames / slices; }
};

// Carrier i of n over low..high hertz (i = 0 at low, n - 1 at high; a
// single carrier sits at low).
double CarrierFrequency(CanvasScale scale, double low, double high, int32_t i, int32_t n);

// Fills step for `carriers` carriers (from the band) and phase (Schroeder's phases, which keep the
// peaks of many steady carriers low), and the gain from the levels: the peak
// of the loudest slice if every carrier met in phase, or four times its RMS
// if that is smaller, lands at 0.89. Throws std::invalid_argument on a
// canvas out of the limits above.
void PlanCanvas(Canvas& canvas, int32_t carriers, CanvasScale scale, double low, double high);

// Frames [begin, end) of every channel, interleaved, into out (size
// (end - begin) * channels).
void CanvasFrames(const Canvas& canvas, int64_t begin, int64_t end, std::span<float> out);

// Told the frames made so far, of all the canvas's frames, after each block.
using CanvasProgress = std::function<void(int64_t made, int64_t frames)>;

// Every frame in order, handed out in blocks of interleaved frames; the work
// is shared among `threads` threads (0: every core), each taking the next
// block to make, and memory is a few blocks a thread. `progress`, when given,
// hears of each block once the sink has it. What the sink or the making
// throws comes out here once the threads have stopped.
void SynthesizeCanvas(const Canvas& canvas, const std::function<void(std::span<const float>)>& sink,
                      int threads = 0, const CanvasProgress& progress = {});

}  // namespace tessaro
