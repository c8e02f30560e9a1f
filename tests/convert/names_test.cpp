// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/names.h"

#include <gtest/gtest.h>

namespace tessaro {
namespace {

// The wave name keeps only what follows the last '/', swaps the suffix after its last '.' for
// ".wav", and appends ".wav" when that part has no dot, so a dot in a folder name, as in
// "pics.v2/noext", is ignored.
TEST(Names, WaveNameProposal) {
  const struct {
    const char* picture;
    const char* wave;
  } cases[] = {
      {"/home/ana/pics/cat.jpg", "cat.wav"},
      {"/tmp/a.b.jpg", "a.b.wav"},
      {"photo", "photo.wav"},
      {"12251530.clp", "12251530.wav"},
      {"/tmp/pics.v2/noext", "noext.wav"},
      {"/pics/cat.jpg", "cat.wav"},
      {"a.b.jpg", "a.b.wav"},
      {"old.v2/photo", "photo.wav"},
      // '\' and ':' are name characters here, not separators.
      {"C:\\pics\\sunset.bmp", "C:\\pics\\sunset.wav"},
      {"/home/ana/12:30:45.gif", "12:30:45.wav"},
      {"/home/ana/my\\photo.bmp", "my\\photo.wav"},
  };
  for (const auto& c : cases) EXPECT_EQ(WaveNameFor(c.picture), c.wave) << c.picture;
}

TEST(Names, FileNamePartCutsAtSlashesOnly) {
  EXPECT_EQ(FileNamePart("/a/b/c.png"), "c.png");
  // With no '/' in the string, the whole backslash path comes back unchanged.
  EXPECT_EQ(FileNamePart("C:\\x\\y.bmp"), "C:\\x\\y.bmp");
  EXPECT_EQ(FileNamePart("/a/D:z.gif"), "D:z.gif");
  // An empty path gives an empty name rather than failing.
  EXPECT_EQ(FileNamePart(""), "");
}

}  // namespace
}  // namespace tessaro
