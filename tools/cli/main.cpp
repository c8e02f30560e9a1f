// tessaro-cli: pictures to waterfall sounds without the window.
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <system_error>

#include "tools/cli/output.h"
#include "tools/cli/run.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  tessaro::cli::Environment env;
  // Plug-ins live beside the program, wherever it was started from.
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) env.pluginDir = exe.parent_path();
  env.progress = isatty(STDERR_FILENO) != 0;
  tessaro::cli::RemoveTemporaryOnSignals();
  try {
    return tessaro::cli::RunCli(args, std::cout, std::cerr, env);
  } catch (const std::exception& e) {
    std::cerr << "tessaro-cli: " << e.what() << "\n";
    return tessaro::cli::ExitSomeFailed;
  }
}
