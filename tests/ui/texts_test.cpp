#include <gtest/gtest.h>

#include "ui/texts.h"

namespace tessaro {
namespace {

TEST(WindowTexts, WaveNameProposal) {
  const struct {
    const char* picture;
    const char* wave;
  } cases[] = {
      {"/home/ana/pics/cat.jpg", "cat.wav"}, {"C:\\pics\\cat.jpg", "cat.wav"},
      {"/tmp/a.b.jpg", "a.b.wav"},           {"photo", "photo.wav"},
      {"12251530.clp", "12251530.wav"},      {"C:\\pics\\sunset.bmp", "sunset.wav"},
      {"/tmp/pics.v2/noext", "noext.wav"},
  };
  for (const auto& c : cases) EXPECT_EQ(WaveNameFor(c.picture), c.wave) << c.picture;
}

TEST(WindowTexts, FileNamePartCutsAtEverySeparator) {
  EXPECT_EQ(FileNamePart("/a/b/c.png"), "c.png");
  EXPECT_EQ(FileNamePart("C:\\x\\y.bmp"), "y.bmp");
  EXPECT_EQ(FileNamePart("D:z.gif"), "z.gif");
  EXPECT_EQ(FileNamePart(""), "");
}

TEST(WindowTexts, FullStopOnlyAfterCharactersSortingAfterIt) {
  EXPECT_EQ(WithFullStop("Cannot open file AjudaTS.txt"), "Cannot open file AjudaTS.txt.");
  EXPECT_EQ(WithFullStop("Done."), "Done.");
  EXPECT_EQ(WithFullStop("Unsupported file format: "), "Unsupported file format: ");
  EXPECT_EQ(WithFullStop("Wow!"), "Wow!");
  EXPECT_EQ(WithFullStop("(x)"), "(x)");
  EXPECT_EQ(WithFullStop("error 42"), "error 42.");
  EXPECT_EQ(WithFullStop(""), "");
}

TEST(WindowTexts, OpenFilterKeepsEntriesAndOrder) {
  EXPECT_EQ(ToQtFilter(PictureFilter),
            "All (*.jpg;*.jpeg;*.bmp;*.gif;*jp2) (*.jpg *.jpeg *.bmp *.ico *.jp2);;"
            "JPEG Image File (*.jpg) (*.jpg);;JPEG Image File (*.jpeg) (*.jpeg);;"
            "Bitmaps (*.bmp) (*.bmp);;Jpeg2000(*.jp2) (*.jp2);;Gif(*.gif) (*.gif)");
}

TEST(WindowTexts, ClipboardNameIsMonthDayHourMinute) {
  EXPECT_EQ(ClipboardName(QDateTime(QDate(2023, 12, 25), QTime(15, 30))), "12251530.clp");
  EXPECT_EQ(ClipboardName(QDateTime(QDate(2024, 1, 2), QTime(3, 4))), "01020304.clp");
}

}  // namespace
}  // namespace tessaro
