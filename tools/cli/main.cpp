// tessaro-cli: pictures to waterfall sounds without the window.
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <system_error>

#include "tools/cli/output.h"
#include "tools/cli/run.h"

namespace {

// Plug-ins live beside the program in the build tree; once installed, in the
// window's private folder, found relative to this program's own folder.
std::filesystem::path PluginDir(const std::filesystem::path& exeDir) {
#ifdef TESSARO_INSTALLED_PLUGIN_DIR
  std::error_code ec;
  const auto installed = (exeDir / TESSARO_INSTALLED_PLUGIN_DIR).lexically_normal();
  if (std::filesystem::is_directory(installed, ec)) return installed;
#endif
  return exeDir;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  tessaro::cli::Environment env;
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) env.pluginDir = PluginDir(exe.parent_path());
  env.progress = isatty(STDERR_FILENO) != 0;
  tessaro::cli::RemoveTemporaryOnSignals();
  try {
    return tessaro::cli::RunCli(args, std::cout, std::cerr, env);
  } catch (const std::exception& e) {
    std::cerr << "tessaro-cli: " << e.what() << "\n";
    return tessaro::cli::ExitSomeFailed;
  }
}
