// SPDX-License-Identifier: GPL-3.0-or-later
// Hostile and damaged files of every format: each must fail with the
// reader's own message, never crash, and never allocate what its fields
// claim.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>

#include "picture/facility.h"
#include "picture/readers/readers.h"
#include "tests/picture/readers_support.h"

namespace tessaro {
namespace {

// Reads a file with the reader its extension names.
Picture ReadByExtension(const std::string& name, Bytes file) {
  // Extensions not listed here throw std::logic_error. ExpectReadOrPictureError reports that as a
  // failure, since it is not a PictureError.
  const std::string ext = std::filesystem::path(name).extension().string();
  if (ext == ".bmp") return ReadBmp(file);
  if (ext == ".dib") return ReadDib(file);
  if (ext == ".pcx") return ReadPcx(file);
  if (ext == ".ico" || ext == ".cur") return ReadIco(file, {});
  if (ext == ".hips") return ReadHips(file);
  throw std::logic_error("no reader for " + name);
}

// The library formats are read through the facility, the JPEG 2000 plug-in
// included.
Picture ReadCrasher(const std::string& name) {
  // Both statics are set up once for all cases in the run, so the plug-ins are registered only
  // once.
  static PictureFacility facility;
  static const bool plugins = facility.RegisterPlugins(TESSARO_BIN_DIR);
  (void)plugins;
  const std::string path = test::FixturePath("crashers/" + name);
  const std::string ext = std::filesystem::path(name).extension().string();
  // Formats with a reader in readers.h get the file's bytes; every other extension goes to the
  // facility by path.
  if (ext == ".bmp" || ext == ".dib" || ext == ".pcx" || ext == ".ico" || ext == ".cur" ||
      ext == ".hips")
    return ReadByExtension(name, test::LoadFile(path));
  return facility.Read(path);
}

struct Crasher {
  const char* file;     // in tests/fixtures/crashers, named FORMAT_WHAT.EXT
  const char* message;  // what the message starts with
};

std::ostream& operator<<(std::ostream& os, const Crasher& c) {
  return os << c.file;
}

constexpr const char* kTooLarge = "Picture too large";

// Each message is matched as a prefix, so an entry such as the PNG IDAT one lists only the start
// of a longer text.
const Crasher kCrashers[] = {
    {"bmp_truncated_file_header.bmp", "Invalid BMP file: truncated header"},
    {"bmp_truncated_info_header.bmp", "Invalid BMP file: truncated header"},
    {"bmp_not_bm.bmp", "Invalid BMP file: not a bitmap"},
    {"bmp_header_size_huge.bmp", "Invalid BMP file: truncated header"},
    {"bmp_header_size_5.bmp", "Invalid BMP file: unknown header size"},
    {"bmp_negative_width.bmp", "Invalid BMP file: bad width"},
    {"bmp_min_height.bmp", kTooLarge},
    {"bmp_huge_sides.bmp", kTooLarge},
    {"bmp_huge_area.bmp", kTooLarge},
    {"bmp_rle8_huge.bmp", kTooLarge},
    {"bmp_truncated_pixels.bmp", "Invalid BMP file: truncated pixel data"},
    {"bmp_truncated_last_row.bmp", "Invalid BMP file: truncated pixel data"},
    {"bmp_truncated_palette.bmp", "Invalid BMP file: truncated palette"},
    {"bmp_offset_outside.bmp", "Invalid BMP file: pixel data outside the file"},
    {"bmp_offset_inside_header.bmp", "Invalid BMP file: pixel data inside the header"},
    {"bmp_colours_used_huge.bmp", "Invalid BMP file: pixel data outside the file"},
    {"bmp_rle8_runs_off.bmp", "Invalid BMP file: truncated RLE data"},
    {"bmp_rle8_literal_past_end.bmp", "Invalid BMP file: truncated RLE data"},
    {"bmp_rle4_delta_past_end.bmp", "Invalid BMP file: truncated RLE data"},
    {"bmp_rle_bad_depth.bmp", "Invalid BMP file: RLE8 needs 8 bits per pixel"},
    {"bmp_index_out_of_range.bmp", "Invalid BMP file: colour index out of range"},
    {"bmp_rle_index_out_of_range.bmp", "Invalid BMP file: colour index out of range"},
    {"bmp_mask_not_contiguous.bmp", "Invalid BMP file: bad colour masks"},
    {"bmp_mask_outside_pixel.bmp", "Invalid BMP file: bad colour masks"},
    {"bmp_bitfields_24bit.bmp", "Invalid BMP file: bit fields need 16 or 32 bits per pixel"},
    {"bmp_bit_depth_7.bmp", "Invalid BMP file: bad bit depth"},
    {"bmp_jpeg.bmp", "Unsupported BMP file: JPEG compression"},
    {"bmp_unknown_compression.bmp", "Invalid BMP file: unknown compression"},
    {"dib_truncated.dib", "Invalid BMP file: truncated pixel data"},

    {"pcx_truncated_header.pcx", "Invalid PCX file: truncated header"},
    {"pcx_not_pcx.pcx", "Invalid PCX file: not a PCX file"},
    {"pcx_unknown_encoding.pcx", "Invalid PCX file: unknown encoding"},
    {"pcx_xmax_before_xmin.pcx", "Invalid PCX file: bad picture size"},
    {"pcx_huge_sides.pcx", kTooLarge},
    // The size comes first, before the lines it makes too short.
    {"pcx_huge_short_lines.pcx", kTooLarge},
    {"pcx_tiny_file_big_picture.pcx", "Invalid PCX file: truncated pixel data"},
    {"pcx_truncated_pixels.pcx", "Invalid PCX file: truncated pixel data"},
    {"pcx_run_without_value.pcx", "Invalid PCX file: truncated pixel data"},
    {"pcx_short_lines.pcx", "Invalid PCX file: lines shorter than the width"},
    {"pcx_zero_planes.pcx", "Unsupported PCX file: 8 bits x 0 planes"},
    {"pcx_2bit.pcx", "Unsupported PCX file: 2 bits x 1 planes"},

    {"ico_no_images.ico", "No icons in file"},
    {"ico_bad_type.ico", "Invalid icon file: not an icon or cursor"},
    {"ico_truncated_directory.ico", "Invalid icon file: truncated directory"},
    {"ico_offset_outside.ico", "Invalid icon file: image data outside the file"},
    {"ico_dib_truncated_header.ico", "Invalid icon file: truncated header"},
    {"ico_dib_truncated_pixels.ico", "Invalid icon file: truncated pixel data"},
    {"ico_dib_truncated_mask.ico", "Invalid icon file: truncated mask"},
    {"ico_dib_height_one.ico", "Invalid icon file: bad height"},
    {"ico_dib_huge.ico", kTooLarge},
    {"ico_dib_rle.ico", "Unsupported icon file: compressed image"},
    {"ico_dib_index_out_of_range.ico", "Invalid icon file: colour index out of range"},
    {"cur_truncated.cur", "Invalid icon file: truncated pixel data"},
    {"cur_dib_huge.cur", kTooLarge},
    {"ico_png_huge.ico", kTooLarge},

    {"hips_no_end_of_header.hips", "Invalid HIPS file: truncated header"},
    {"hips_bad_number.hips", "Invalid HIPS file: bad number in header"},
    {"hips_long_number.hips", "Invalid HIPS file: bad number in header"},
    {"hips_negative_rows.hips", "Invalid HIPS file: bad picture size"},
    {"hips_zero_frames.hips", "Invalid HIPS file: no frames"},
    {"hips_huge.hips", kTooLarge},
    {"hips_truncated_pixels.hips", "Invalid HIPS file: truncated pixel data"},
    {"hips_unknown_format.hips", "Unsupported HIPS file: pixel format 99"},
    {"hips2_history_too_long.hips", "Invalid HIPS file: truncated header"},
    {"hips2_history_negative.hips", "Invalid HIPS file: truncated header"},
    {"hips2_params_count_huge.hips", "Invalid HIPS file: truncated header"},
    {"hips2_binary_too_long.hips", "Invalid HIPS file: truncated header"},
    {"hips2_colour_frames_missing.hips", "Invalid HIPS file: colour frames missing"},

    {"png_huge_dims.png", kTooLarge},
    {"png_inflate_bomb.png", kTooLarge},
    {"png_corrupt_data.png", "PNG error: IDAT: "},
    {"png_no_palette.png", "PNG error: IDAT: Missing PLTE before IDAT"},
    {"png_truncated.png", "PNG error: Unexpected end of file"},
    {"png_ztxt_bomb.png", "PNG error: Unexpected end of file"},
    {"png_text_bomb.png", "PNG error: Unexpected end of file"},
    {"png_itxt_bomb.png", "PNG error: Unexpected end of file"},
    {"png_splt_bomb.png", "PNG error: Unexpected end of file"},
    {"gif_huge_screen.gif", kTooLarge},
    {"gif_huge_frame.gif", "GIF frame 60000 x 60000 at 0,0 lies outside the 10 x 10 screen"},
    {"gif_no_image.gif", "No image in GIF file"},
    {"gif_truncated.gif", "Invalid GIF file: truncated data"},
    {"gif_lzw_code_size.gif", "Invalid GIF file: LZW minimum code size 12 (at most 8)"},
    {"gif_lzw_code_size_0.gif", "Invalid GIF file: LZW minimum code size 0 (at least 1)"},
    {"jpeg_huge_dims.jpg", kTooLarge},
    {"jpeg_truncated.jpg", "JPEG error: Premature end of JPEG file"},
    {"jpeg_truncated_progressive.jpg", "JPEG error: Premature end of JPEG file"},
    {"jpeg_many_scans.jpg", "JPEG error: more than 1000 scans in the file"},
    {"jpeg_no_frame.jpg", "JPEG error: JPEG datastream contains no image"},
    {"mng_huge_dims.mng", kTooLarge},
    {"mng_inner_huge.mng", kTooLarge},
    {"mng_loop_forever.mng", "No image in MNG file"},
    {"mng_term_repeat.mng", "No image in MNG file"},
    {"mng_truncated.mng", "MNG error: Encountered unexpected end-of-file"},
    // libmng gives a code without text here.
    {"mng_signature_only.mng", "MNG error: unexpected end of data"},
    {"jp2_huge_dims.j2k", kTooLarge},
    {"jp2_over_budget.j2k", kTooLarge},
    {"jp2_truncated.jp2", "Error in bitmap data"},
};

class MustFail : public ::testing::TestWithParam<Crasher> {};

TEST_P(MustFail, WithItsMessage) {
  const Crasher& c = GetParam();
  // A read that succeeds yields "no error", which matches no entry, so it fails the check.
  const std::string message = test::ErrorOf([&] { ReadCrasher(c.file); });
  EXPECT_TRUE(message.starts_with(c.message)) << message;
}

// Parameter names may hold only letters, digits and underscores, so every other character becomes
// '_'; for example, bmp_not_bm.bmp becomes bmp_not_bm_bmp.
INSTANTIATE_TEST_SUITE_P(Crashers, MustFail, ::testing::ValuesIn(kCrashers), [](const auto& info) {
  std::string name = info.param.file;
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
});

// Callers tell the kinds of refusal apart without reading the message.
TEST(Crashers, KindOfRefusal) {
  using Kind = PictureError::Kind;
  // The missing files do not exist and go straight to a fresh facility by path. So even
  // missing.bmp is refused as unreadable there, while an unknown extension is refused as
  // unsupported.
  const std::pair<const char*, Kind> cases[] = {
      {"bmp_not_bm.bmp", Kind::Invalid},      {"bmp_jpeg.bmp", Kind::Unsupported},
      {"pcx_2bit.pcx", Kind::Unsupported},    {"bmp_huge_sides.bmp", Kind::OverLimit},
      {"png_huge_dims.png", Kind::OverLimit}, {"jp2_huge_dims.j2k", Kind::OverLimit},
      {"jpeg_no_frame.jpg", Kind::Invalid},   {"missing.bmp", Kind::Unreadable},
      {"missing.unknown", Kind::Unsupported},
  };
  for (const auto& [file, kind] : cases) {
    // got stays empty if nothing is thrown, which the assertion below reports. Exceptions other
    // than PictureError are not caught here.
    std::optional<Kind> got;
    try {
      if (std::string(file).starts_with("missing"))
        PictureFacility().Read(test::FixturePath(std::string("crashers/") + file));
      else
        ReadCrasher(file);
    } catch (const PictureError& e) {
      got = e.kind();
    }
    ASSERT_TRUE(got) << file;
    // The kinds are compared as int so that a mismatch prints as numbers.
    EXPECT_EQ(static_cast<int>(*got), static_cast<int>(kind)) << file;
  }
}

TEST(Crashers, EmptyFile) {
  // A default Bytes holds no data, so each reader must report a truncated header.
  const Bytes empty;
  EXPECT_EQ(test::ErrorOf([&] { ReadBmp(empty); }), "Invalid BMP file: truncated header");
  EXPECT_EQ(test::ErrorOf([&] { ReadDib(empty); }), "Invalid BMP file: truncated header");
  EXPECT_EQ(test::ErrorOf([&] { ReadPcx(empty); }), "Invalid PCX file: truncated header");
  EXPECT_EQ(test::ErrorOf([&] { ReadIco(empty, {}); }), "Invalid icon file: truncated header");
  EXPECT_EQ(test::ErrorOf([&] { ReadHips(empty); }), "Invalid HIPS file: truncated header");
}

// Must list the same extensions that ReadByExtension handles; any extension here that
// ReadByExtension lacks ends in its logic_error.
bool OurExtension(const std::filesystem::path& p) {
  const std::string ext = p.extension().string();
  return ext == ".bmp" || ext == ".dib" || ext == ".pcx" || ext == ".ico" || ext == ".cur" ||
         ext == ".hips";
}

// A file added to the folder without a line above would never run.
TEST(Crashers, TableCoversTheFolder) {
  std::set<std::string> inFolder, inTable;
  for (const auto& entry : std::filesystem::directory_iterator(test::FixturePath("crashers")))
    if (entry.path().extension() != ".py") inFolder.insert(entry.path().filename().string());
  for (const Crasher& c : kCrashers) inTable.insert(c.file);
  EXPECT_EQ(inFolder, inTable);
}

// Every good fixture, cut short at every length and with header bytes
// changed, either reads or fails with a PictureError.
std::vector<std::string> GoodFixtures() {
  std::vector<std::string> out;
  // Only files with a reader extension are taken from the four folders, so the .ppm references
  // beside the BMP fixtures are skipped.
  for (const char* dir : {"bmp", "pcx", "ico", "hips"})
    for (const auto& entry : std::filesystem::directory_iterator(test::FixturePath(dir)))
      if (OurExtension(entry.path()))
        out.push_back(std::string(dir) + "/" + entry.path().filename().string());
  return out;
}

// A PictureError counts as an accepted refusal. Any other std::exception is recorded with the file
// name, the change made and its text, and the caller's loop carries on.
void ExpectReadOrPictureError(const std::string& name, Bytes file, const std::string& what) {
  try {
    ReadByExtension(name, file);
  } catch (const PictureError&) {
  } catch (const std::exception& e) {
    ADD_FAILURE() << name << " " << what << ": " << e.what();
  }
}

TEST(Crashers, EveryTruncation) {
  for (const std::string& name : GoodFixtures()) {
    const std::vector<uint8_t> file = test::LoadFixture(name);
    // Lengths run from 0 to one short of the full file, so the empty file and every proper prefix
    // are tried. The work grows with the square of the file size.
    for (size_t n = 0; n < file.size(); ++n)
      ExpectReadOrPictureError(name, Bytes(file).first(n), "cut to " + std::to_string(n));
  }
}

TEST(Crashers, HeaderBytesChanged) {
  for (const std::string& name : GoodFixtures()) {
    std::vector<uint8_t> file = test::LoadFixture(name);
    // Only the first 160 bytes, or fewer in a shorter file, are changed. Each is set in turn to 0,
    // 0x80, 0xFF and its own value with the lowest bit flipped.
    for (size_t i = 0; i < std::min<size_t>(file.size(), 160); ++i) {
      const uint8_t original = file[i];
      for (uint8_t v : {uint8_t{0}, uint8_t{0x80}, uint8_t{0xFF}, uint8_t(original ^ 1)}) {
        file[i] = v;
        ExpectReadOrPictureError(name, file,
                                 "byte " + std::to_string(i) + " = " + std::to_string(v));
      }
      // Restoring the byte keeps every read to a single change from the good file.
      file[i] = original;
    }
  }
}

}  // namespace
}  // namespace tessaro
