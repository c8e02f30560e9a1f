// SPDX-License-Identifier: GPL-3.0-or-later
// tessaro-cli: pictures to waterfall sounds without the window.
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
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

// The heap's block below its first huge page (below), held for the whole
// run where a leak checker sees it held.
void* volatile heldBelow = nullptr;

// A run is short and fills a few megabytes of fresh memory; on a virtual
// machine each first touch of a 4 KiB page costs about 10 us, as much as
// the arithmetic of a one-second sound. So the heap is grown once, by
// 32 MiB, in huge pages where the kernel allows them (only advice), and all
// threads allocate from it; nothing is given back before the run ends.
// A huge page is only had where nothing of its 2 MiB was touched before the
// advice: malloc's own marks (a block's size before it, the free top's
// after the last) are kept out of them.
void HeapInHugePages() {
  constexpr size_t Reserve = size_t{32} << 20;
  constexpr uintptr_t Huge = uintptr_t{2} << 20;
  constexpr uintptr_t Mark = 2 * sizeof(size_t);  // a block's size and its neighbour's
  mallopt(M_ARENA_MAX, 1);
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(Reserve));
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(4 * Reserve));
  mallopt(M_TOP_PAD, static_cast<int>(Reserve));
  const auto before = reinterpret_cast<uintptr_t>(sbrk(0));
  if (before == static_cast<uintptr_t>(-1)) return;
  // The heap's free top, up to the first huge page less a block's marks,
  // goes to a block never freed nor touched: the next block's marks fall
  // just below that page, and all the run's blocks above.
  const uintptr_t top = before - mallinfo2().keepcost;
  uintptr_t start = (top + 4 * Mark + Huge - 1) & ~(Huge - 1);
  heldBelow = std::malloc(start - Mark - top - sizeof(size_t));
  // Then one block across most of the reserve, only freed: the free top's
  // marks after it fall in one page of the last 2 MiB. Through volatiles:
  // the compiler may drop a malloc whose block is only freed.
  void* volatile grow = std::malloc(Reserve - Huge);
  const auto after = reinterpret_cast<uintptr_t>(sbrk(0));
  if (reinterpret_cast<uintptr_t>(grow) != start) start = (start + Huge) & ~(Huge - 1);
  const uintptr_t end = after & ~(Huge - 1);
  if (after != static_cast<uintptr_t>(-1) && end > start)
    madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
  std::free(grow);
}

}  // namespace

int main(int argc, char** argv) {
  HeapInHugePages();
  std::vector<std::string> args(argv + 1, argv + argc);
  tessaro::cli::Environment env;
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) env.pluginDir = PluginDir(exe.parent_path());
  env.terminal = tessaro::cli::TerminalOfStandardError();
  tessaro::cli::RemoveTemporaryOnSignals();
  try {
    return tessaro::cli::RunCli(args, std::cout, std::cerr, env);
  } catch (const std::exception& e) {
    std::cerr << "tessaro-cli: " << e.what() << "\n";
    return tessaro::cli::ExitSomeFailed;
  }
}
