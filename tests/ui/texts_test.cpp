// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "ui/texts.h"

namespace tessaro {
namespace {

// "." is added only when the last character sorts after "." in ASCII, as "t" and "2" do; ".", "!",
// ")" and the space do not, and an empty text stays empty.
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
  // Each entry keeps its label verbatim, even where it disagrees with its patterns, and entries
  // are joined by ";;".
  EXPECT_EQ(ToQtFilter(PictureFilter),
            "All (*.jpg;*.jpeg;*.bmp;*.gif;*jp2) (*.jpg *.jpeg *.bmp *.ico *.jp2);;"
            "JPEG Image File (*.jpg) (*.jpg);;JPEG Image File (*.jpeg) (*.jpeg);;"
            "Bitmaps (*.bmp) (*.bmp);;Jpeg2000(*.jp2) (*.jp2);;Gif(*.gif) (*.gif)");
}

TEST(WindowTexts, ClipboardNameIsMonthDayHourMinute) {
  EXPECT_EQ(ClipboardName(QDateTime(QDate(2023, 12, 25), QTime(15, 30))), "12251530.clp");
  // Each field is padded to two digits and the year is dropped.
  EXPECT_EQ(ClipboardName(QDateTime(QDate(2024, 1, 2), QTime(3, 4))), "01020304.clp");
}

}  // namespace
}  // namespace tessaro
