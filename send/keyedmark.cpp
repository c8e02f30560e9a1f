// SPDX-License-Identifier: GPL-3.0-or-later
#include "send/keyedmark.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>

namespace tessaro::send {
namespace {

namespace fs = std::filesystem;
constexpr std::string_view Prefix = "tessaro-keyed-";

std::string Describe(const RigSettings& rig) {
  if (rig.ptt == PttMethod::None) return "keyed by VOX";
  std::string text = "rig model " + std::to_string(rig.model);
  if (!rig.port.empty()) text += " on " + rig.port;
  const std::string_view ptt = PttName(rig.ptt);
  text += ", PTT by " + (rig.ptt == PttMethod::Cat ? std::string("CAT")
                                                   : std::string(ptt.begin(), ptt.end()) + " line");
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return text;
}

}  // namespace

fs::path KeyedMarkDir() {
  std::error_code ec;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime && fs::is_directory(runtime, ec)) return runtime;
  // Never a shared folder such as /tmp: the user's own cache.
  const char* cache = std::getenv("XDG_CACHE_HOME");
  const char* home = std::getenv("HOME");
  fs::path dir = cache && *cache ? fs::path(cache) : home && *home ? fs::path(home) / ".cache" : "";
  if (dir.empty()) return {};
  // The cache folder is made only inside a folder that exists: never a
  // home that does not (a builder's HOME=/nonexistent).
  if (!fs::is_directory(dir, ec) &&
      (!fs::is_directory(dir.parent_path(), ec) || !fs::create_directory(dir, ec)))
    return {};
  dir /= "tessaro";
  fs::create_directory(dir, ec);
  if (!fs::is_directory(dir, ec)) return {};
  return dir;
}

KeyedMark::KeyedMark(const RigSettings& rig) {
  const fs::path dir = KeyedMarkDir();
  if (dir.empty()) return;
  path_ = dir / (std::string(Prefix) + std::to_string(getpid()));
  // Not through a link someone else left at that name.
  const int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    path_.clear();
    return;
  }
  const std::string text = Describe(rig) + "\n";
  const ssize_t written = write(fd, text.data(), text.size());
  (void)written;
  close(fd);
}

KeyedMark::~KeyedMark() {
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
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) continue;
    const long pid = std::strtol(digits.c_str(), nullptr, 10);
    // Still running (or not ours to ask): not left behind.
    if (pid <= 0 || pid == getpid() || kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)
      continue;
    std::ifstream in(e.path());
    std::string what;
    std::getline(in, what);
    found.push_back("an earlier sending (process " + digits + (what.empty() ? "" : ", " + what) +
                    ") ended while the transmitter was keyed: make sure it is off the air");
    std::error_code removed;
    fs::remove(e.path(), removed);
  }
  return found;
}

}  // namespace tessaro::send
