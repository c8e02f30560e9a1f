// SPDX-License-Identifier: GPL-3.0-or-later
// Text drawing as the program calls it: through the text module, loaded
// only when a run draws text, so other runs never map the font stack.
#include "picture/modules.h"
#include "waterfall/text.h"

namespace tessaro::waterfall {

namespace {

constexpr const char* Drawing = "drawing text";

}  // namespace

Picture RenderText(const std::string& text, int32_t width, int32_t maxHeight) {
  return ModuleCall<TextError>(Module::Text, &ModuleCalls::renderText, Drawing)(text, width,
                                                                                maxHeight);
}

Picture WithCaption(const Picture& picture, const std::string& text, int32_t carriers) {
  return ModuleCall<TextError>(Module::Text, &ModuleCalls::withCaption, Drawing)(picture, text,
                                                                                 carriers);
}

}  // namespace tessaro::waterfall
