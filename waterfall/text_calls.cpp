// SPDX-License-Identifier: GPL-3.0-or-later
// Text drawing as the program calls it: through the text module, loaded
// only when a run draws text, so other runs never map the font stack.
#include "waterfall/text.h"
#include "waterfall/text_module.h"

namespace tessaro::waterfall {

Picture RenderText(const std::string& text, int32_t width, int32_t maxHeight) {
  return ModuleCall<TextError>(TextModule, &TextModuleCalls::renderText)(text, width, maxHeight);
}

Picture WithCaption(const Picture& picture, const std::string& text, int32_t carriers) {
  return ModuleCall<TextError>(TextModule, &TextModuleCalls::withCaption)(picture, text, carriers);
}

}  // namespace tessaro::waterfall
