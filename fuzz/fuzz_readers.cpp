// SPDX-License-Identifier: GPL-3.0-or-later
// One fuzz target per hand-written reader, chosen at build time by
// TESSARO_FUZZ_READER. A PictureError is the expected answer to bad input;
// anything else (a crash, a sanitizer report, another exception) is a finding.
#include <cstdint>
#include <optional>
#include <span>

#include "picture/readers/readers.h"

using namespace tessaro;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Bytes file(data, size);
  try {
#if TESSARO_FUZZ_READER == 1
    ReadBmp(file);
#elif TESSARO_FUZZ_READER == 2
    ReadPcx(file);
#elif TESSARO_FUZZ_READER == 3
    // Take the last image, so the directory and every entry before it are read.
    ReadIco(file, [](const std::vector<IconEntry>& e, Rgb&) -> std::optional<int> {
      return static_cast<int>(e.size()) - 1;
    });
#elif TESSARO_FUZZ_READER == 4
    ReadHips(file);
#else
#error "TESSARO_FUZZ_READER must name a reader"
#endif
  } catch (const PictureError&) {  // a refusal, a cancelled read included
  }
  return 0;
}
