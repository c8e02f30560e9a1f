// SPDX-License-Identifier: GPL-3.0-or-later
#include "send/keyedmark.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace tessaro::send {
namespace {

namespace fs = std::filesystem;
// Note names are this prefix followed by the writing process's id; KeyedMarksLeftBehind parses the
// digits after it.
constexpr std::string_view Prefix = "tessaro-keyed-";
// Notes larger than this are not read back, and ReadNote's buffer has this size.
constexpr off_t MaxNoteBytes = 4096;  // ours are one short line

// Builds one line such as "rig model 1 on /dev/ttyUSB0, PTT by CAT". Line breaks from a port name
// become spaces, so ReadNote, which keeps only the first line, gets the whole text.
std::string Describe(const RigSettings& rig) {
  if (rig.ptt == PttMethod::None) return "keyed by VOX";
  std::string text = "rig model " + std::to_string(rig.model);
  if (!rig.port.empty()) text += " on " + rig.port;
  const std::string_view ptt = PttName(rig.ptt);
  text += ", PTT by " +
          (rig.ptt == PttMethod::Cat    ? std::string("CAT")
           : rig.ptt == PttMethod::Data ? std::string("CAT for the DATA input")
           : rig.ptt == PttMethod::Cm108
               ? "CM108 GPIO" + (rig.pttPort.empty() ? std::string() : " on " + rig.pttPort)
               : std::string(ptt.begin(), ptt.end()) + " line");
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return text;
}

// True only when the path is set, non-empty, a directory, and readable, writable and searchable by
// this process.
bool Usable(const char* dir) {
  std::error_code ec;
  return dir && *dir && fs::is_directory(dir, ec) && access(dir, R_OK | W_OK | X_OK) == 0;
}

// Gone, or a zombie that nobody has reaped yet (it runs no more).
bool Dead(long pid) {
  // Signal 0 only probes: ESRCH means the process is gone, while EPERM (another user's process)
  // counts as alive.
  if (kill(static_cast<pid_t>(pid), 0) != 0) return errno == ESRCH;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  // The state follows the last ')', since the command name in parentheses may itself hold ')' or
  // spaces. A stat file that cannot be read counts as alive.
  const size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

// The note's first line, printable characters only: a planted escape
// sequence must not reach the terminal.
std::optional<std::string> ReadNote(const fs::path& path) {
  // With O_NOFOLLOW a link fails to open, and O_NONBLOCK keeps a FIFO from stalling the open; the
  // regular-file check below then rejects the FIFO.
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > MaxNoteBytes) {
    close(fd);
    return std::nullopt;
  }
  char buffer[MaxNoteBytes];
  // One read is enough because the size was checked above. A read that fails yields nullopt, and
  // an empty note yields an empty string.
  const ssize_t n = read(fd, buffer, sizeof buffer);
  close(fd);
  if (n < 0) return std::nullopt;
  std::string text;
  for (ssize_t i = 0; i < n && buffer[i] != '\n'; ++i) {
    const auto c = static_cast<unsigned char>(buffer[i]);
    text += c >= 0x20 && c < 0x7f ? static_cast<char>(c) : '?';
  }
  return text;
}

}  // namespace

// Tries XDG_RUNTIME_DIR itself, then a tessaro folder in XDG_CACHE_HOME or HOME/.cache. An empty
// path means there is no place, and callers then keep no notes.
fs::path KeyedMarkDir() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (Usable(runtime)) return runtime;
  // Never a shared folder such as /tmp: the user's own cache.
  const char* cache = std::getenv("XDG_CACHE_HOME");
  const char* home = std::getenv("HOME");
  fs::path dir = cache && *cache ? fs::path(cache) : home && *home ? fs::path(home) / ".cache" : "";
  if (dir.empty()) return {};
  std::error_code ec;
  // The cache folder is made only inside a folder that exists: never a
  // home that does not (a builder's HOME=/nonexistent).
  if (!fs::is_directory(dir, ec) &&
      (!fs::is_directory(dir.parent_path(), ec) || !fs::create_directory(dir, ec)))
    return {};
  dir /= "tessaro";
  // Its error is ignored: a folder that already exists is fine, and the check below decides.
  fs::create_directory(dir, ec);
  if (!fs::is_directory(dir, ec)) return {};
  return dir;
}

KeyedMark::KeyedMark(const RigSettings& rig) {
  const fs::path dir = KeyedMarkDir();
  // On every failure, failure_ holds the reason and path_ stays empty, so the destructor removes
  // nothing.
  if (dir.empty()) {
    failure_ = "cannot write the keyed note: neither XDG_RUNTIME_DIR nor HOME is set";
    return;
  }
  path_ = dir / (std::string(Prefix) + std::to_string(getpid()));
  auto fail = [&](const std::string& reason) {
    failure_ = "cannot write the keyed note " + path_.string() + ": " + reason;
  };
  // Not through a link someone else left at that name, nor into a pipe.
  const int fd =
      open(path_.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) {
    fail(std::strerror(errno));
    path_.clear();
    return;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    fail("something other than a file is in its place");
    path_.clear();
    return;
  }
  const std::string text = Describe(rig) + "\n";
  // Truncated first, so a note left under a reused process id is replaced rather than partly
  // overwritten.
  const bool written = ftruncate(fd, 0) == 0 &&
                       write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  // Saved because close may change errno. The reason given is close's own error only when the
  // write succeeded.
  const int err = errno;
  if (close(fd) != 0 || !written) {
    fail(std::strerror(written ? errno : err));
    std::error_code ec;
    fs::remove(path_, ec);
    path_.clear();
  }
}

KeyedMark::~KeyedMark() {
  // keep_ leaves the note in place, so once this process has died, a later run's
  // KeyedMarksLeftBehind reports it.
  if (keep_ || path_.empty()) return;
  std::error_code ec;
  fs::remove(path_, ec);
}

std::vector<std::string> KeyedMarksLeftBehind() {
  std::vector<std::string> found;
  std::error_code ec;
  const fs::path dir = KeyedMarkDir();
  if (dir.empty()) return found;
  for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) {
    const std::string name = e.path().filename().string();
    if (!name.starts_with(Prefix)) continue;
    const std::string digits = name.substr(Prefix.size());
    // At most 9 digits, so the value fits a pid_t and strtol cannot overflow.
    if (digits.empty() || digits.size() > 9 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
      continue;
    const long pid = std::strtol(digits.c_str(), nullptr, 10);
    // Still running (or not ours to ask): not left behind.
    if (pid <= 0 || pid == getpid() || !Dead(pid)) continue;
    const std::optional<std::string> what = ReadNote(e.path());
    if (!what) continue;  // not a note of ours
    found.push_back("an earlier sending (process " + digits + (what->empty() ? "" : ", " + *what) +
                    ") ended while the transmitter was keyed: make sure it is off the air");
    std::error_code removed;
    // Removed once reported, so a later run does not report it again; a failed removal is ignored.
    fs::remove(e.path(), removed);
  }
  return found;
}

}  // namespace tessaro::send
