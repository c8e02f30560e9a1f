// SPDX-License-Identifier: GPL-3.0-or-later
// Every test program runs in a home of its own: HOME and the XDG folders
// point into a fresh folder made before any test starts and removed at its
// end, so no test writes into the home of whoever builds (settings, the
// keyed notes, a sound server's runtime folder), and none depends on it.
// Linked into every test program; children the tests start inherit it.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace {

class OwnHome {
 public:
  OwnHome() {
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/tessaro-test-home-XXXXXX";
    if (mkdtemp(dir.data()) == nullptr) {
      std::perror("tessaro tests: cannot make a home of their own");
      std::exit(1);
    }
    home_ = dir;
    owner_ = getpid();
    const struct {
      const char* variable;
      const char* folder;
    } places[] = {{"XDG_CONFIG_HOME", "/.config"},
                  {"XDG_CACHE_HOME", "/.cache"},
                  {"XDG_DATA_HOME", "/.local/share"},
                  {"XDG_STATE_HOME", "/.local/state"},
                  {"XDG_RUNTIME_DIR", "/runtime"}};
    setenv("HOME", home_.c_str(), 1);
    for (const auto& p : places) {
      std::error_code ec;
      std::filesystem::create_directories(home_ + p.folder, ec);
      setenv(p.variable, (home_ + p.folder).c_str(), 1);
    }
    chmod((home_ + "/runtime").c_str(), 0700);
    // A sound client finds no server of this home's own; it must not start
    // one here either.
    std::error_code ec;
    std::filesystem::create_directories(home_ + "/.config/pulse", ec);
    std::ofstream(home_ + "/.config/pulse/client.conf") << "autospawn = no\n";
  }
  ~OwnHome() {
    // Not from a forked child that ends through exit(): the folder is the
    // parent's.
    if (getpid() != owner_) return;
    std::error_code ec;
    std::filesystem::remove_all(home_, ec);
  }
  OwnHome(const OwnHome&) = delete;
  OwnHome& operator=(const OwnHome&) = delete;

 private:
  std::string home_;
  pid_t owner_ = 0;
};

const OwnHome gOwnHome;

}  // namespace
