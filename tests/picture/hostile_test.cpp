// SPDX-License-Identifier: GPL-3.0-or-later
// Pictures whose headers claim more than the facility allows: each format is
// refused with the size message (a GIF frame far outside its screen, or a
// PNG chunk longer than its file, with its own) before anything of that size
// is allocated, and refusing costs little memory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "picture/facility.h"
#include "tests/picture/readers_support.h"

namespace tessaro {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

std::string TooLarge(const char* size) {
  return std::string("Picture too large: ") + size +
         " pixels (the limit is 30000 x 30000 and 256 MiB)";
}

struct Hostile {
  const char* format;
  const char* file;  // in tests/fixtures/crashers
  std::string message;
};

std::ostream& operator<<(std::ostream& os, const Hostile& h) {
  return os << h.file;
}

const Hostile kHostile[] = {
    {"ICO", "ico_dib_huge.ico", TooLarge("100000 x 100000")},
    {"ICO", "ico_png_huge.ico", TooLarge("100000 x 100000")},
    {"CUR", "cur_dib_huge.cur", TooLarge("100000 x 100000")},
    {"PNG", "png_huge_dims.png", TooLarge("100000 x 100000")},
    {"PNG", "png_inflate_bomb.png", TooLarge("30000 x 30000")},
    // Chunks that claim 2 GiB in a file of 56 bytes.
    {"PNG", "png_ztxt_bomb.png", "PNG error: Unexpected end of file"},
    {"PNG", "png_text_bomb.png", "PNG error: Unexpected end of file"},
    {"PNG", "png_itxt_bomb.png", "PNG error: Unexpected end of file"},
    {"PNG", "png_splt_bomb.png", "PNG error: Unexpected end of file"},
    {"MNG", "mng_huge_dims.mng", TooLarge("100000 x 100000")},
    {"MNG", "mng_inner_huge.mng", TooLarge("30000 x 30000")},
    {"HIPS", "hips_huge.hips", TooLarge("100000 x 100000")},
    {"PCX", "pcx_huge_sides.pcx", TooLarge("65536 x 65536")},
    {"BMP", "bmp_huge_sides.bmp", TooLarge("100000 x 100000")},
    {"BMP", "bmp_huge_area.bmp", TooLarge("30000 x 30000")},
    {"BMP", "bmp_rle8_huge.bmp", TooLarge("20000 x 20000")},
    {"JPEG", "jpeg_huge_dims.jpg", TooLarge("65000 x 65000")},
    {"GIF", "gif_huge_screen.gif", TooLarge("65535 x 65535")},
    {"GIF", "gif_huge_frame.gif", "GIF frame 60000 x 60000 at 0,0 lies outside the 10 x 10 screen"},
    {"JPEG 2000", "jp2_huge_dims.j2k", TooLarge("100000 x 100000")},
    {"JPEG 2000", "jp2_over_budget.j2k", TooLarge("20000 x 20000")},
};

const PictureFacility& Facility() {
  static PictureFacility facility;
  static const bool plugins = facility.RegisterPlugins(TESSARO_BIN_DIR);  // JPEG 2000
  (void)plugins;
  return facility;
}

std::string Refusal(const std::string& path) {
  try {
    Facility().Read(path);
  } catch (const PictureError& e) {
    return e.what();
  }
  return "(read without error)";
}

std::string Path(const Hostile& h) {
  return test::FixturePath(std::string("crashers/") + h.file);
}

std::string Refusal(const Hostile& h) {
  return Refusal(Path(h));
}

class Refused : public ::testing::TestWithParam<Hostile> {};

TEST_P(Refused, WithTheSizeMessage) {
  EXPECT_EQ(Refusal(GetParam()), GetParam().message) << GetParam().format;
}

INSTANTIATE_TEST_SUITE_P(Hostile, Refused, ::testing::ValuesIn(kHostile), [](const auto& info) {
  std::string name = info.param.file;
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
});

// Kilobytes of a "VmRSS:" or "VmHWM:" line of /proc/self/status; -1 if none.
long StatusKb(const char* field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field)));
  return -1;
}

// What refusing costs: each file is refused in a child process whose peak
// resident size was reset first ("5" to clear_refs), so neither the tests
// run before nor the other files count. The child sends back its resident
// size before the read and its peak during it, in kilobytes.
struct Cost {
  long beforeKb = -1, peakKb = -1;
  std::string error;
};

Cost RefusalCost(const std::string& path, const std::string& message) {
  int fds[2];
  if (pipe(fds) != 0) return {-1, -1, "no pipe"};
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    alarm(60);
    long out[2] = {-1, -1};
    const int reset = open("/proc/self/clear_refs", O_WRONLY);
    if (reset >= 0 && write(reset, "5", 1) == 1) {
      out[0] = StatusKb("VmRSS:");
      bool refused = false;
      try {
        refused = Refusal(path) == message;
      } catch (...) {
      }
      out[1] = refused ? StatusKb("VmHWM:") : -2;
    }
    if (write(fds[1], out, sizeof out) != sizeof out) _exit(1);
    _exit(0);
  }
  close(fds[1]);
  long in[2] = {-1, -1};
  const bool got = read(fds[0], in, sizeof in) == sizeof in;
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!got || !WIFEXITED(status)) return {-1, -1, "the child did not finish"};
  if (in[1] == -2) return {-1, -1, "the child read something else"};
  return {in[0], in[1], {}};
}

// A refusal must stay under 300 MB at its peak, the process included: the
// size is refused from the header, before anything of it is allocated.
TEST(Hostile, RefusingKeepsPeakMemoryLow) {
  if (kAddressSanitizer)
    GTEST_SKIP() << "AddressSanitizer's own shadow and quarantine memory would be measured";
  constexpr long kLimitKb = 300 * 1024;
  long worstKb = 0, worstGrowthKb = 0;
  for (const Hostile& h : kHostile) {
    const Cost c = RefusalCost(Path(h), h.message);
    ASSERT_TRUE(c.error.empty()) << h.file << ": " << c.error;
    if (c.beforeKb < 0) GTEST_SKIP() << "this kernel cannot reset the peak resident size";
    EXPECT_LT(c.peakKb, kLimitKb) << h.file;
    worstKb = std::max(worstKb, c.peakKb);
    worstGrowthKb = std::max(worstGrowthKb, c.peakKb - c.beforeKb);
  }
  std::printf("peak while refusing: %ld KiB, at most %ld KiB above the process before the read\n",
              worstKb, worstGrowthKb);
}

// A picture name that leads to a device, a pipe or a socket is refused by
// its kind at once, whatever reader its extension picks (the plug-in's
// too), before anything of it is read: a link to /dev/zero was read up to
// the file cap first.
TEST(Hostile, OnlyRegularFilesAreRead) {
  char dir[] = "/tmp/tessaro-devices-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string at = dir;
  ASSERT_EQ(mkfifo((at + "/fifo.gif").c_str(), 0600), 0);
  const struct Case {
    std::string name, target, kind;
  } cases[] = {
      {"zero.png", "/dev/zero", "a device"},       {"zero.jpg", "/dev/zero", "a device"},
      {"zero.bmp", "/dev/zero", "a device"},       {"null.jp2", "/dev/null", "a device"},
      {"tty.gif", "/dev/tty", "a device"},         {"pipe.gif", at + "/fifo.gif", "a pipe"},
      {"urandom.ico", "/dev/urandom", "a device"},
  };
  PictureFacility facility;
  facility.RegisterPlugins(TESSARO_BIN_DIR);
  for (const Case& c : cases) {
    const std::string link = at + "/" + c.name;
    ASSERT_EQ(symlink(c.target.c_str(), link.c_str()), 0) << link;
    std::string said = "(read)";
    try {
      facility.Read(link);
    } catch (const PictureError& e) {
      said = e.what();
    }
    EXPECT_EQ(said, "Error opening \"" + link + "\" - it is " + c.kind + ", not a picture file");
    unlink(link.c_str());
  }
  unlink((at + "/fifo.gif").c_str());
  rmdir(dir);
}

}  // namespace
}  // namespace tessaro
