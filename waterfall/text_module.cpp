// SPDX-License-Identifier: GPL-3.0-or-later
// The entry of the text module, which alone links the font stack.
#include "waterfall/text_module.h"
#include "waterfall/text.h"

TESSARO_MODULE_TABLE(tessaro::waterfall::TextModuleCalls,
                     .renderText = tessaro::waterfall::RenderText,
                     .withCaption = tessaro::waterfall::WithCaption)
