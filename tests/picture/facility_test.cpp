// SPDX-License-Identifier: GPL-3.0-or-later
// The picture-file facility: choosing a reader by extension, its messages,
// and the plug-ins.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "picture/facility.h"
#include "picture/plugins.h"
#include "tests/picture/readers_support.h"

namespace tessaro {
namespace {

namespace fs = std::filesystem;
using test::ExpectMatches;
using test::FixturePath;
using test::LoadReference;

const fs::path TestPluginDir = fs::path(TESSARO_BIN_DIR) / ".." / "testplugins";

// Returns the PictureError text, or a sentinel that matches no expected message, so a read that
// succeeds fails the comparison. Any other exception type escapes and fails the test.
std::string ReadError(const PictureFacility& facility, const std::string& path) {
  try {
    facility.Read(path);
  } catch (const PictureError& e) {
    return e.what();
  }
  return "(read without error)";
}

// A folder of its own for each test, removed afterwards.
class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the XXXXXX in this local buffer and returns it, so the name must be copied
    // into path_ before the buffer goes out of scope.
    char name[] = "/tmp/tessaro-facility-XXXXXX";
    path_ = mkdtemp(name);
  }
  // Removes the folder and everything copied into it, even when an expectation has failed.
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

// The extension is the text after the last dot, upper-cased. A '/', '\\' or ':' after that dot
// gives an empty result, so "pics.v2/noext" yields "". A dot at the very start of a name still
// counts, so "dir/.hidden" yields "HIDDEN".
TEST(ExtensionOf, TextAfterTheLastDotSlashBackslashOrColon) {
  const std::pair<const char*, const char*> cases[] = {
      {"photo.JPG", "JPG"},
      {"photo.jpe", "JPE"},
      {"/home/me/photo.Jpeg", "JPEG"},
      {"archive.tar.gz", "GZ"},
      {"pics.v2/noext", ""},
      {"C:\\pics.v2\\noext", ""},
      {"C:noext", ""},
      {"C:\\pics\\x.hips", "HIPS"},
      {"trailing.", ""},
      {"noext", ""},
      {"", ""},
      {"dir/.hidden", "HIDDEN"},
  };
  for (const auto& [path, ext] : cases) EXPECT_EQ(ExtensionOf(path), ext) << path;
}

TEST(PictureFacility, UnsupportedExtensionsFailWithoutOpeningTheFile) {
  // None of these files exists: the message shows that none was opened.
  const PictureFacility facility;
  // If any reader had tried to open these paths, the message would be "Error opening ...". Getting
  // "Unsupported file format" proves the extension was checked first.
  const std::pair<const char*, const char*> cases[] = {
      {"/nowhere/archive.tar.gz", "Unsupported file format: GZ"},
      {"/nowhere/pics.v2/noext", "Unsupported file format: "},
      {"/nowhere/x.jp2", "Unsupported file format: JP2"},
      {"/nowhere/x.tiff", "Unsupported file format: TIFF"},
      // Built-in readers compare whole names.
      {"/nowhere/x.jp", "Unsupported file format: JP"},
      {"/nowhere/x.pngx", "Unsupported file format: PNGX"},
  };
  for (const auto& [path, message] : cases) EXPECT_EQ(ReadError(facility, path), message) << path;
}

TEST(PictureFacility, FilesThatCannotBeOpened) {
  const TempDir dir;
  // A directory whose name picks the PNG reader, so the open itself has to fail.
  fs::create_directory(dir.path() / "folder.png");
  const PictureFacility facility;
  const std::string missing = dir.file("missing.jpg");
  EXPECT_EQ(ReadError(facility, missing),
            "Error opening \"" + missing + "\" - No such file or directory");
  const std::string folder = dir.file("folder.png");
  EXPECT_EQ(ReadError(facility, folder), "Error opening \"" + folder + "\" - Is a directory");
  // Refused by its size, before anything is read (the file is sparse).
  const std::string huge = dir.file("huge.gif");
  std::ofstream(huge).close();
  // 512 << 20 is 536870912 bytes, exactly the limit, so adding one byte gives the smallest size
  // that is refused.
  fs::resize_file(huge, (uintmax_t{512} << 20) + 1);
  EXPECT_EQ(ReadError(facility, huge), "File too large: \"" + huge + "\" (the limit is 512 MiB)");
}

TEST(PictureFacility, ChoosesTheReaderByExtensionInAnyCase) {
  const TempDir dir;
  struct Case {
    const char* fixture;
    const char* name;
    PixelFormat format;
  };
  // The extensions differ only in letter case or spelling, so every name must reach the same
  // reader. All fixtures are 70 pixels wide, and each reader's own pixel format is checked.
  const Case cases[] = {
      {"jpeg/colour.jpg", "photo.JPG", PixelFormat::Bgr24},
      {"jpeg/colour.jpg", "photo.jpg", PixelFormat::Bgr24},
      {"jpeg/colour.jpg", "photo.jpe", PixelFormat::Bgr24},
      {"jpeg/colour.jpg", "photo.Jpeg", PixelFormat::Bgr24},
      {"png/rgb-interlaced.png", "x.png", PixelFormat::Bgr24},
      {"mng/scene.mng", "x.MNG", PixelFormat::Bgra32},
      {"gif/scene.gif", "x.gif", PixelFormat::Palette8},
  };
  const PictureFacility facility;
  for (const Case& c : cases) {
    const std::string path = dir.file(c.name);
    // copy_file without overwrite options throws if the name already exists, so each case needs a
    // distinct name in the fresh folder.
    fs::copy_file(FixturePath(c.fixture), path);
    try {
      const Picture pic = facility.Read(path);
      EXPECT_EQ(pic.width, 70) << c.name;
      EXPECT_EQ(pic.format, c.format) << c.name;
    } catch (const PictureError& e) {
      ADD_FAILURE() << c.name << ": " << e.what();
    }
  }
}

TEST(PictureFacility, AFileInTheWrongFormatGetsTheChosenReadersMessage) {
  const TempDir dir;
  const std::string path = dir.file("really-a-gif.png");
  fs::copy_file(FixturePath("gif/scene.gif"), path);
  // The .png name chooses the PNG reader whatever the contents are, so the error comes from that
  // reader rather than from a check of the contents.
  EXPECT_EQ(ReadError(PictureFacility(), path), "Not a PNG file");
}

TEST(FilterExtensions, EachRunAfterStarDotOnce) {
  // The jp2 and j2k runs each appear twice, in the description and in the pattern, yet each is
  // kept once. Likewise "*.Tif" and "*.tif" become a single TIF, and "*.*" adds nothing.
  EXPECT_EQ(FilterExtensions("Jpeg2000 (*.jp2;*.j2k)|*.jp2;*.j2k"),
            (std::vector<std::string>{"JP2", "J2K"}));
  EXPECT_EQ(FilterExtensions("All (*.*)|*.*|Raw (*.my_raw2,*.Tif)|*.my_raw2,*.tif"),
            (std::vector<std::string>{"MY_RAW2", "TIF"}));
  EXPECT_TRUE(FilterExtensions("").empty());
  EXPECT_TRUE(FilterExtensions("*.").empty());
}

// The test plug-ins copied into a folder of their own, with things beside
// them that must be skipped: a file that is no library and a folder whose
// name ends in .so.
class Plugins : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"tessaro-testplugin.so", "tessaro-testnofree.so",
                             "tessaro-testfreeonly.so", "tessaro-testsaveonly.so"})
      fs::copy_file(TestPluginDir / name, dir_.path() / name);
    std::ofstream(dir_.path() / "notalib.so") << "not a library";
    fs::create_directory(dir_.path() / "folder.so");
    // Registration has to succeed despite the two decoys beside the libraries.
    ASSERT_TRUE(facility_.RegisterPlugins(dir_.path()));
    // RTLD_NOLOAD returns a handle only for a library that is already loaded, so a non-null result
    // proves that RegisterPlugins loaded it. The extra reference this takes is dropped in
    // TearDown.
    library_ = dlopen(dir_.file("tessaro-testplugin.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(library_, nullptr);
    // These test hooks report how many results the plug-in has released and the last extension it
    // was given.
    frees_ = reinterpret_cast<int (*)()>(dlsym(library_, "TestPluginFrees"));
    lastExt_ = reinterpret_cast<const char* (*)()>(dlsym(library_, "TestPluginLastExt"));
    ASSERT_TRUE(frees_ && lastExt_);
  }
  void TearDown() override {
    if (library_) dlclose(library_);
  }

  // Members are destroyed in reverse order, so facility_ goes before dir_ deletes the folder
  // holding the libraries.
  TempDir dir_;
  PictureFacility facility_;
  void* library_ = nullptr;
  int (*frees_)() = nullptr;
  const char* (*lastExt_)() = nullptr;
};

TEST_F(Plugins, OnlyQualifyingLibrariesAreKept) {
  PluginLoader loader;
  ::testing::internal::CaptureStderr();
  // The variable is set only around this call, which is why the second loader below must print
  // nothing.
  setenv("TESSARO_DEBUG_PLUGINS", "1", 1);
  EXPECT_TRUE(loader.Register(dir_.path()));
  unsetenv("TESSARO_DEBUG_PLUGINS");
  const std::string log = ::testing::internal::GetCapturedStderr();

  std::vector<std::string> loaded;
  for (const auto& file : loader.LoadedFiles()) loaded.push_back(file.filename().string());
  // Only the full plug-in and the save-only one qualify, listed in the order they were loaded.
  EXPECT_EQ(loaded, (std::vector<std::string>{"tessaro-testplugin.so", "tessaro-testsaveonly.so"}));
  EXPECT_NE(log.find("tessaro-testnofree.so skipped: no LibFreeImage"), std::string::npos) << log;
  EXPECT_NE(log.find("tessaro-testfreeonly.so skipped: no LibLoadImage or LibSaveImage"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("notalib.so skipped"), std::string::npos) << log;
  // The folder named folder.so is passed over silently, while the non-library gets a line in the
  // log.
  EXPECT_EQ(log.find("folder.so"), std::string::npos) << log;

  // Index 1 is the save-only library, following the loaded order checked above.
  const Plugin& saveOnly = loader.plugins()[1];
  EXPECT_EQ(saveOnly.saveFilter, "Save only (*.sox)|*.sox");
  EXPECT_TRUE(saveOnly.loadFilter.empty());

  // Quiet unless asked.
  PluginLoader quiet;
  ::testing::internal::CaptureStderr();
  quiet.Register(dir_.path());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(Plugins, ExtensionsComeFromTheLoadFilters) {
  // Only load filters count, so the save-only library adds nothing. Order follows the filters,
  // including PNG and JPE, which built-in readers also know.
  EXPECT_EQ(facility_.PluginExtensions(), (std::vector<std::string>{"TPA", "TPB", "PNG", "JPE"}));
}

TEST_F(Plugins, ChoosingAPlugin) {
  // The file name carries the result code the test plug-in returns, and code 2 becomes "Unable to
  // open file". That message therefore marks a plug-in read, while "Error opening" marks a
  // built-in reader.
  const std::pair<const char*, const char*> cases[] = {
      // The library without LibFreeImage did not qualify; the save-only one
      // reads nothing.
      {"/nowhere/x.nfx", "Unsupported file format: NFX"},
      {"/nowhere/x.sox", "Unsupported file format: SOX"},
      // A built-in reader before the plug-ins keeps its format...
      {"/nowhere/code-2.png", "Error opening \"/nowhere/code-2.png\" - No such file or directory"},
      // ...the JPEG reader after them loses JPE to the plug-in.
      {"/nowhere/code-2.jpe", "Unable to open file"},
      {"/nowhere/code-2.jpg", "Error opening \"/nowhere/code-2.jpg\" - No such file or directory"},
      // Found as text: TP matches the filter's *.tpa.
      {"/nowhere/code-2.tp", "Unable to open file"},
  };
  for (const auto& [path, message] : cases) EXPECT_EQ(ReadError(facility_, path), message) << path;
  // The plug-in gets the extension in upper case.
  EXPECT_EQ(ReadError(facility_, "/nowhere/code-2.Tpb"), "Unable to open file");
  // Confirms that "Tpb" was handed over upper-cased.
  EXPECT_STREQ(lastExt_(), "TPB");
  // A program may leave its plug-ins unloaded for a name only a built-in
  // reader before them takes.
  for (const char* path : {"x.png", "x.BMP", "x.ico", "x"})
    EXPECT_FALSE(facility_.MayNeedPlugins(path)) << path;
  // GIF is expected to need plug-ins even though no test plug-in names it. The answer follows the
  // order of the readers, not which plug-ins claim the extension.
  for (const char* path : {"x.jpe", "x.jpg", "x.tp", "x.gif"})
    EXPECT_TRUE(facility_.MayNeedPlugins(path)) << path;
}

TEST_F(Plugins, ResultCodesBecomeMessages) {
  // Codes 2 to 5 have messages of their own. Any other code, negative ones included, is appended
  // to "Error in bitmap data".
  const std::pair<const char*, const char*> cases[] = {
      {"code-2.tpa", "Unable to open file"},       {"code-3.tpa", "Error in bitmap data"},
      {"code-4.tpa", "Unsupported pixel format"},  {"code-5.tpa", "Unable to close file"},
      {"code-1.tpa", "Error in bitmap data: 1"},   {"code-6.tpa", "Error in bitmap data: 6"},
      {"code--7.tpa", "Error in bitmap data: -7"},
  };
  for (const auto& [name, message] : cases)
    EXPECT_EQ(ReadError(facility_, std::string("/nowhere/") + name), message) << name;
  // A failed load hands back nothing, so the release count stays at zero.
  EXPECT_EQ(frees_(), 0);  // nothing to release after a failure
}

TEST_F(Plugins, ContainersBecomePictures) {
  // ok-grey: 3 x 2 grey.
  Picture grey = facility_.Read("/nowhere/ok-grey.tpa");
  ASSERT_EQ(grey.format, PixelFormat::Palette8);
  EXPECT_EQ(grey.depth, SourceDepth::Bits8);
  ASSERT_EQ(grey.width, 3);
  ASSERT_EQ(grey.height, 2);
  // The grey container becomes a palette picture whose entries have three equal components.
  EXPECT_EQ(grey.at(1, 0), (Rgb{100, 100, 100}));
  EXPECT_EQ(grey.at(2, 1), (Rgb{3, 3, 3}));

  // ok-rgb: rows padded to 16 bytes in the container.
  Picture rgb = facility_.Read("/nowhere/ok-rgb.tpa");
  ASSERT_EQ(rgb.format, PixelFormat::Bgr24);
  EXPECT_EQ(rgb.depth, SourceDepth::Bits24);
  EXPECT_EQ(rgb.at(0, 0), (Rgb{255, 0, 0}));
  EXPECT_EQ(rgb.at(2, 0), (Rgb{0, 0, 255}));
  EXPECT_EQ(rgb.at(2, 1), (Rgb{70, 80, 90}));

  // ok-ycbcr: white, black, mid grey; red, green, blue.
  Picture ycc = facility_.Read("/nowhere/ok-ycbcr.tpa");
  const Rgb yccWant[2][3] = {{{255, 255, 255}, {0, 0, 0}, {128, 128, 128}},
                             {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}}};
  // ok-lab: white, black, mid grey; then sRGB red three times.
  Picture lab = facility_.Read("/nowhere/ok-lab.tpa");
  const Rgb labWant[2][3] = {{{255, 255, 255}, {0, 0, 0}, {128, 128, 128}},
                             {{255, 0, 0}, {255, 0, 0}, {255, 0, 0}}};
  // YCbCr and Lab are converted by the program, so each channel may differ by up to 3 from the
  // expected colour.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      for (const auto& [pic, want, name] :
           {std::tuple{&ycc, yccWant[y][x], "YCbCr"}, std::tuple{&lab, labWant[y][x], "Lab"}}) {
        const Rgb got = pic->at(x, y);
        EXPECT_NEAR(got.r, want.r, 3) << name << " " << x << "," << y;
        EXPECT_NEAR(got.g, want.g, 3) << name << " " << x << "," << y;
        EXPECT_NEAR(got.b, want.b, 3) << name << " " << x << "," << y;
      }
    }
  // Four successful reads, each released once.
  EXPECT_EQ(frees_(), 4);
}

TEST_F(Plugins, BadContainersFailAndAreStillReleased) {
  const std::pair<const char*, const char*> cases[] = {
      {"ok-4planes.tpa", "The image contains 4 color planes, only 3 were loaded"},
      {"ok-16bit.tpa", "Unsupported pixel format"},
      {"ok-cmyk.tpa", "Unsupported pixel format"},
      {"ok-nodata.tpa", "Error in bitmap data"},
      {"ok-shortrow.tpa", "Error in bitmap data"},
      {"ok-negative.tpa", "Error in bitmap data"},
      // Rows longer than the pixels and a page of padding.
      {"ok-stride4g.tpa", "Unsupported pixel format"},
      {"ok-stridepastpage.tpa", "Unsupported pixel format"},
      {"ok-huge.tpa",
       "Picture too large: 100000 x 100000 pixels (the limit is 30000 x 30000 and 256 MiB)"},
  };
  int expectedFrees = 0;
  for (const auto& [name, message] : cases) {
    EXPECT_EQ(ReadError(facility_, std::string("/nowhere/") + name), message) << name;
    // The release count grows by one for every failed case, so each bad container is still freed.
    EXPECT_EQ(frees_(), ++expectedFrees) << name;
  }
}

TEST(PluginSearch, OnlyTheNamedFolderIsSearched) {
  PluginLoader loader;
  EXPECT_FALSE(loader.Register("/nowhere/at/all"));
  // The test plug-ins sit one level below; a parent folder finds nothing.
  EXPECT_FALSE(loader.Register(TestPluginDir.parent_path()));
  // Never resolved against the working directory.
  const fs::path before = fs::current_path();
  // Moving into the plug-in folder shows that "." and "" are refused rather than resolved against
  // the working directory. Because EXPECT does not return early, the restore below still runs.
  fs::current_path(TestPluginDir);
  EXPECT_FALSE(loader.Register("."));
  EXPECT_FALSE(loader.Register(""));
  fs::current_path(before);
  EXPECT_TRUE(loader.LoadedFiles().empty());
}

// The JPEG 2000 plug-in shipped beside the program.
class Jpeg2000 : public ::testing::Test {
 protected:
  // Registers the folder the program itself is built into, where the JPEG 2000 plug-in is shipped.
  void SetUp() override { ASSERT_TRUE(facility_.RegisterPlugins(TESSARO_BIN_DIR)); }
  PictureFacility facility_;
};

TEST_F(Jpeg2000, NamesItsExtensions) {
  const auto exts = facility_.PluginExtensions();
  EXPECT_NE(std::find(exts.begin(), exts.end(), "JP2"), exts.end());
  EXPECT_NE(std::find(exts.begin(), exts.end(), "J2K"), exts.end());
}

TEST_F(Jpeg2000, ReadsFiles) {
  const TempDir dir;
  struct Case {
    const char* file;
    const char* name;  // as the user named it
    const char* reference;
    PixelFormat format;
    int tolerance;
  };
  // The tolerance is the per-channel difference allowed against the reference picture.
  const Case cases[] = {
      {"jp2/scene.jp2", "scene.jp2", "jp2/scene.pam", PixelFormat::Bgr24, 0},
      {"jp2/scene.j2k", "scene.J2K", "jp2/j2k.pam", PixelFormat::Bgr24, 0},
      {"jp2/grey.jp2", "grey.jp2", "jp2/grey.pam", PixelFormat::Palette8, 0},
      {"jp2/rgba.jp2", "rgba.jp2", "jp2/rgba.pam", PixelFormat::Bgr24, 0},
      // 16 bits scaled (rounded) to 8; the reference keeps the high byte.
      {"jp2/scene16.jp2", "scene16.jp2", "jp2/scene16.pam", PixelFormat::Bgr24, 1},
      // YCbCr samples, converted back by the program.
      {"jp2/sycc.jp2", "sycc.jp2", "jp2/original.pam", PixelFormat::Bgr24, 2},
      // JP names no reader of its own but matches the filter's *.jp2.
      {"jp2/scene.jp2", "scene.jp", "jp2/scene.pam", PixelFormat::Bgr24, 0},
  };
  for (const Case& c : cases) {
    const std::string path = dir.file(c.name);
    fs::copy_file(FixturePath(c.file), path);
    try {
      const Picture pic = facility_.Read(path);
      EXPECT_EQ(pic.format, c.format) << c.name;
      ExpectMatches(pic, LoadReference(c.reference), c.tolerance, c.name);
    } catch (const PictureError& e) {
      ADD_FAILURE() << c.name << ": " << e.what();
    }
  }
  // A missing .jp2 gives the plug-in's message rather than the built-in "Error opening", so the
  // plug-in opens the file itself.
  EXPECT_EQ(ReadError(facility_, dir.file("missing.jp2")), "Unable to open file");
}

}  // namespace
}  // namespace tessaro
