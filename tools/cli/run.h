// SPDX-License-Identifier: GPL-3.0-or-later
// The whole command: options in, files out, exit status back.
#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tools/cli/progress.h"

namespace tessaro::cli {

inline constexpr int ExitOk = 0;
inline constexpr int ExitSomeFailed = 1;
inline constexpr int ExitUsage = 2;

struct Environment {
  std::filesystem::path pluginDir;  // picture-format plug-ins; empty: none
  Terminal terminal{};              // of err: no progress bar unless it is one
};

// Why `path` cannot be written, or nothing when it can (or is "-").
std::optional<std::string> Unwritable(const std::string& path);

int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
           const Environment& env);

}  // namespace tessaro::cli
