// SPDX-License-Identifier: GPL-3.0-or-later
// What the fit is given in place of the picture read: a picture drawn from
// text, a caption under the picture, the columns mirrored for a lower-
// sideband waterfall, and the colour behind transparent parts. One step for
// the window and the converter; plain strings, no Qt.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "picture/facility.h"
#include "picture/fit.h"
#include "picture/picture.h"

namespace tessaro {

struct PictureShaping {
  std::optional<std::string> text;  // a text picture, drawn in place of a picture file
  std::string caption;              // a strip of text under the picture; empty for none
  bool lsb = false;                 // columns mirrored
  Rgb background{0, 0, 0};          // behind transparent parts of a picture file

  // A text picture is its own caption: a caption goes under a picture only.
  bool TakesCaption() const { return !text; }
  bool CaptionApplies() const { return !caption.empty() && TakesCaption(); }
  // Whether the fit is given another picture than the one read.
  bool Reshapes() const { return text || CaptionApplies() || lsb; }
  // How a picture file is read for this shaping.
  ReadOptions Reading(ReadOptions options = {}) const {
    options.background = background;
    return options;
  }
};

// What the fit is given for `source` at `carriers` columns: the text drawn
// at the grid's width (one pixel to a carrier) in place of the source, else
// the source with the caption under it; the columns mirrored for LSB. The
// source itself when nothing reshapes it.
Picture ShapePicture(const Picture& source, const PictureShaping& shaping, int32_t carriers);

// The converter's read and shaping in one: a text picture is drawn; a
// picture under a caption is read whole and shaped; any other is read for
// the fit alone (a photo's sampled rows and columns), mirrored as it is read.
FitSource ReadShaped(const PictureFacility& facility, const std::string& path,
                     const PictureShaping& shaping, int32_t carriers,
                     const IconChooser& chooseIcon = {}, ReadOptions reading = {});

}  // namespace tessaro
