// SPDX-License-Identifier: GPL-3.0-or-later
// Runs a fuzz target over files and folders of files, without a fuzzer, so
// every past finding and the seed corpora are checked on every test run.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

// The name of the file being replayed, for targets that read by file name.
const char* tessaro_replay_name = nullptr;

namespace fs = std::filesystem;

static bool RunFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", p.c_str());
    return false;
  }
  std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string name = p.filename().string();
  tessaro_replay_name = name.c_str();
  LLVMFuzzerTestOneInput(data.data(), data.size());
  tessaro_replay_name = nullptr;
  return true;
}

int main(int argc, char** argv) {
  size_t files = 0;
  bool ok = true;
  for (int i = 1; i < argc; ++i) {
    const fs::path arg(argv[i]);
    if (fs::is_directory(arg)) {
      for (const auto& e : fs::recursive_directory_iterator(arg)) {
        if (!e.is_regular_file()) continue;
        ok = RunFile(e.path()) && ok;
        ++files;
      }
    } else {
      ok = RunFile(arg) && ok;
      ++files;
    }
  }
  std::printf("replayed %zu files\n", files);
  return ok ? 0 : 1;
}
