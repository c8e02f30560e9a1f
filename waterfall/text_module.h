// SPDX-License-Identifier: GPL-3.0-or-later
// The text module's calls: the drawing of text is the one part of this
// library that links the font stack, so it lives in a module of its own
// (core/modules.h), loaded when a run draws text.
#pragma once

#include <cstdint>
#include <string>

#include "core/modules.h"
#include "picture/picture.h"

namespace tessaro::waterfall {

struct TextModuleCalls {
  static constexpr uint32_t Version = 1;
  static constexpr uint32_t Kind = 0x54455854;  // "TEXT"
  ModuleTableHead head;
  Picture (*renderText)(const std::string& text, int32_t width, int32_t maxHeight) = nullptr;
  Picture (*withCaption)(const Picture& picture, const std::string& text,
                         int32_t carriers) = nullptr;
};

inline constexpr ModuleName TextModule{"tessaro-text.so", "pictures made from text"};

}  // namespace tessaro::waterfall
