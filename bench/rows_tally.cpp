// SPDX-License-Identifier: GPL-3.0-or-later
// How often --recover finds a picture's rows without being told how many:
// a photo-like and a busy picture at eight lengths and heights, clean and
// at 10 dB SNR (32 sounds a seed), each recovered with no settings and
// tallied by kind. Found: the height right, the start within a tenth of a
// row, and a clean sound's levels at 0.99 or better. Each is also counted
// where --recover said its rows were sure, and where it did so wrongly.
//
//   tessaro-rows-tally [SEEDS] [-v] [--lead SECONDS]
//
// --lead puts noise (silence in the clean sounds) before each sound.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "tests/support/recover_sound.h"
#include "waterfall/recover.h"

int main(int argc, char** argv) {
  using namespace tessaro;
  int seeds = 1;
  bool verbose = false;
  double lead = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-v") == 0)
      verbose = true;
    else if (std::strcmp(argv[i], "--lead") == 0 && i + 1 < argc)
      lead = std::atof(argv[++i]);
    else
      seeds = std::max(1, std::atoi(argv[i]));
  }
  struct Shape {
    int duration, height;
  };
  const Shape shapes[] = {{5, 40},   {10, 100}, {20, 120}, {30, 233},
                          {45, 200}, {60, 60},  {60, 183}, {60, 233}};
  int found[2][2] = {}, total[2][2] = {}, sure[2][2] = {}, wrongSure[2][2] = {};
  double seconds = 0;
  for (int seed = 1; seed <= seeds; ++seed)
    for (const int busy : {0, 1})
      for (const int noisy : {0, 1})
        for (const Shape& shape : shapes) {
          test::SoundSetup setup;
          setup.duration = shape.duration;
          setup.height = shape.height;
          setup.busy = busy != 0;
          setup.snrDb = noisy ? 10 : 1000;
          setup.seed = static_cast<uint64_t>(seed);
          setup.leadSeconds = lead;
          const test::MadeSound m = test::MakeSound(setup);
          std::string what;
          bool ok = false, rowsRight = false, certain = false;
          const auto start = std::chrono::steady_clock::now();
          try {
            const waterfall::RecoveredPicture got =
                waterfall::RecoverPicture(m.samples, SampleRate, {});
            const double row = static_cast<double>(shape.duration) / shape.height;
            const double r = got.height == m.height && got.width == m.width
                                 ? test::Correlation(got.grey, m.levels)
                                 : 0.0;
            rowsRight = got.height == m.height && got.width == m.width &&
                        std::abs(got.startSeconds - lead) <= 0.1 * row;
            ok = rowsRight && (noisy || r >= 0.99);
            certain = got.rowsSure;
            what = std::to_string(got.height) + " rows from " + std::to_string(got.startSeconds) +
                   " s, r " + std::to_string(r) + (certain ? "" : ", unsure");
          } catch (const std::exception& e) {
            what = e.what();
          }
          seconds +=
              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
          ++total[busy][noisy];
          found[busy][noisy] += ok;
          sure[busy][noisy] += certain;
          wrongSure[busy][noisy] += certain && !rowsRight;
          if (verbose || !ok)
            std::printf("%s %s %ds %d rows, seed %d: %s%s\n", busy ? "busy " : "photo",
                        noisy ? "10 dB" : "clean", shape.duration, shape.height, seed, what.c_str(),
                        ok ? "" : "  <- missed");
        }
  int all = 0, of = 0;
  for (const int busy : {0, 1})
    for (const int noisy : {0, 1}) {
      std::printf("%s %s: %d/%d found (%d said sure, %d of them with the rows wrong)\n",
                  busy ? "busy " : "photo", noisy ? "10 dB" : "clean", found[busy][noisy],
                  total[busy][noisy], sure[busy][noisy], wrongSure[busy][noisy]);
      all += found[busy][noisy];
      of += total[busy][noisy];
    }
  std::printf("rows found without --rows: %d/%d; recovering took %.2f s\n", all, of, seconds);
  return 0;
}
