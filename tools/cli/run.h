// The whole command: options in, files out, exit status back.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace tessaro::cli {

inline constexpr int ExitOk = 0;
inline constexpr int ExitSomeFailed = 1;
inline constexpr int ExitUsage = 2;

struct Environment {
  std::filesystem::path pluginDir;  // picture-format plug-ins; empty: none
  bool progress = false;            // draw a progress bar on err
};

int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
           const Environment& env);

}  // namespace tessaro::cli
