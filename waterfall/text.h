// SPDX-License-Identifier: GPL-3.0-or-later
// Pictures made from text for the converter: white on black in a bold sans
// face (found through fontconfig, drawn with FreeType), sized to the
// carrier grid so that each pixel becomes one carrier.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/format.h"
#include "picture/picture.h"

namespace tessaro::waterfall {

inline constexpr int32_t MaxTextRows = ClassicPreset.MaxRows;  // the carrier grid's rows

// Text that cannot be drawn: invalid UTF-8, nothing visible, no font.
class TextError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The lines of `text`: split at a line break or at the two characters "\n".
std::vector<std::string> TextLines(const std::string& text);

// The text as a Bgr24 picture exactly `width` columns wide: the widest line
// fills it, the others are centred; a line's height is kept to what fits
// `maxHeight` rows in all. Rows without ink above and below are left off.
Picture RenderText(const std::string& text, int32_t width, int32_t maxHeight = MaxTextRows);

// The picture with `text` as a strip under it, both at the size the carrier
// grid of `carriers` columns will show them, so the caption is drawn at the
// grid's own resolution.
Picture WithCaption(const Picture& picture, const std::string& text, int32_t carriers);

}  // namespace tessaro::waterfall
