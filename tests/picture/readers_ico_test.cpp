// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "picture/readers/readers.h"
#include "tests/picture/readers_support.h"

namespace tessaro {
namespace {

// The entries as the selection dialog lists them.
std::string Listed(const std::vector<IconEntry>& entries) {
  // Builds one line per entry, "Icon" or "Cursor", then width x height and bits, each ending in a
  // newline, so an empty list gives an empty string.
  std::string out;
  for (const IconEntry& e : entries)
    out += std::string(e.cursor ? "Cursor " : "Icon ") + std::to_string(e.width) + " x " +
           std::to_string(e.height) + " " + std::to_string(e.bits) + " bit\n";
  return out;
}

// Picks `index` and remembers what it was offered.
struct Chooser {
  // Without t the chooser leaves the offered transparent colour unchanged.
  explicit Chooser(int i, std::optional<Rgb> t = {}) : index(i), newTransparent(t) {}

  int index = 0;
  std::optional<Rgb> newTransparent;
  // Overwritten on each call of the returned chooser, so it holds what the last read offered.
  std::vector<IconEntry> offered;
  // The colour the reader passed in, recorded before any replacement.
  Rgb offeredTransparent{};

  // The lambda captures this, so the Chooser must outlive every call of the returned IconChooser;
  // each test here uses it within its own scope.
  IconChooser get() {
    return [this](const std::vector<IconEntry>& entries, Rgb& transparent) -> std::optional<int> {
      offered = entries;
      offeredTransparent = transparent;
      // Writing through the reference is how a chooser hands a different transparent colour back
      // to the reader.
      if (newTransparent) transparent = *newTransparent;
      // index is returned unchecked, which lets the Errors test offer a choice past the last
      // entry.
      return index;
    };
  }
};

constexpr Rgb kMagenta{255, 0, 255};

struct IcoCase {
  const char* file;  // in tests/fixtures/ico
  int index;         // reference <stem>-<index>.pam
};

std::ostream& operator<<(std::ostream& os, const IcoCase& c) {
  // Prints a case as, for example, icons.ico[3].
  return os << c.file << "[" << c.index << "]";
}

class IcoFixture : public ::testing::TestWithParam<IcoCase> {};

// Each image as the reference decodes it, transparent pixels in magenta.
TEST_P(IcoFixture, MatchesReference) {
  const IcoCase& c = GetParam();
  const std::string file = c.file;
  Chooser chooser(c.index);
  const Picture pic = ReadIco(test::LoadFixture("ico/" + file), chooser.get());
  EXPECT_EQ(pic.format, PixelFormat::Bgr24);
  EXPECT_EQ(DepthText(pic), "24 bits");
  // Drops the last four characters, the extension with its dot, so icons.ico with index 3 gives
  // ico/icons-3.pam.
  const std::string ref =
      "ico/" + file.substr(0, file.size() - 4) + "-" + std::to_string(c.index) + ".pam";
  // With kMagenta, Difference expects magenta wherever the reference's alpha is 0.
  EXPECT_EQ(test::Difference(pic, test::LoadReference(ref), &kMagenta), "");
}

// Index 7 is a PNG image, read by ReadPng.
INSTANTIATE_TEST_SUITE_P(
    Ico, IcoFixture,
    ::testing::Values(IcoCase{"icons.ico", 0}, IcoCase{"icons.ico", 1}, IcoCase{"icons.ico", 2},
                      IcoCase{"icons.ico", 3}, IcoCase{"icons.ico", 4}, IcoCase{"icons.ico", 5},
                      IcoCase{"icons.ico", 6}, IcoCase{"icons.ico", 7}, IcoCase{"cursor.cur", 0}),
    [](const auto& info) {
      std::string name = info.param.file;
      // Names such as icons3 or cursor0; the dot goes with the extension, so it never reaches the
      // test name.
      return name.substr(0, name.size() - 4) + std::to_string(info.param.index);
    });

// The list shows what the images are: 0 in the directory means 256, and a
// cursor's depth comes from its image (its directory holds the hot spot).
TEST(Ico, ChooserIsOfferedEveryImageAndMagenta) {
  Chooser icons(0);
  ReadIco(test::LoadFixture("ico/icons.ico"), icons.get());
  EXPECT_EQ(Listed(icons.offered),
            "Icon 16 x 16 1 bit\n"
            "Icon 16 x 16 4 bit\n"
            "Icon 16 x 16 8 bit\n"
            "Icon 13 x 7 24 bit\n"
            "Icon 16 x 16 32 bit\n"
            "Icon 9 x 5 32 bit\n"
            "Icon 256 x 1 4 bit\n"
            "Icon 24 x 20 32 bit\n");
  // This chooser sets no colour of its own, so this is the colour the reader offers before any
  // choice.
  EXPECT_EQ(icons.offeredTransparent, kMagenta);

  Chooser cursor(0);
  ReadIco(test::LoadFixture("ico/cursor.cur"), cursor.get());
  EXPECT_EQ(Listed(cursor.offered), "Cursor 16 x 16 8 bit\n");
}

TEST(Ico, TransparentColourComesFromTheChooser) {
  const Rgb teal{0, 128, 128};
  Chooser chooser(3, teal);
  const Picture pic = ReadIco(test::LoadFixture("ico/icons.ico"), chooser.get());
  // The reference's transparent pixels must now show teal, which confirms that the reader uses the
  // colour the chooser wrote back.
  EXPECT_EQ(test::Difference(pic, test::LoadReference("ico/icons-3.pam"), &teal), "");
  // Pixel (0,0) lies in the mask's transparent frame, so it takes the chooser's colour.
  EXPECT_EQ(pic.at(0, 0), teal);  // the mask's frame
}

TEST(Ico, WithoutChooserTheFirstImage) {
  // An empty IconChooser makes the reader take image 0 and fill transparent pixels with magenta.
  const Picture pic = ReadIco(test::LoadFixture("ico/icons.ico"), {});
  EXPECT_EQ(test::Difference(pic, test::LoadReference("ico/icons-0.pam"), &kMagenta), "");
}

TEST(Ico, CancelledChoiceAbandonsTheRead) {
  const IconChooser cancel = [](const std::vector<IconEntry>&, Rgb&) -> std::optional<int> {
    // Returning no index is how a chooser cancels, and the read then throws ReadCancelled instead
    // of returning a picture.
    return std::nullopt;
  };
  EXPECT_THROW(ReadIco(test::LoadFixture("ico/icons.ico"), cancel), ReadCancelled);
}

TEST(Ico, Errors) {
  // The two headers differ in one byte and list no images; both must get the same message.
  const std::vector<uint8_t> empty = {0, 0, 1, 0, 0, 0};
  EXPECT_EQ(test::ErrorOf([&] { ReadIco(empty, {}); }), "No icons in file");
  const std::vector<uint8_t> emptyCursors = {0, 0, 2, 0, 0, 0};
  EXPECT_EQ(test::ErrorOf([&] { ReadIco(emptyCursors, {}); }), "No icons in file");
  // icons.ico offers eight entries, 0 to 7, so 8 is one past the last.
  Chooser outOfRange(8);
  EXPECT_EQ(test::ErrorOf([&] { ReadIco(test::LoadFixture("ico/icons.ico"), outOfRange.get()); }),
            "Invalid icon selection");
}

}  // namespace
}  // namespace tessaro
