// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/shaping.h"

#include "picture/explain.h"
#include "waterfall/text.h"

namespace tessaro {

Picture ShapePicture(const Picture& source, const PictureShaping& shaping, int32_t carriers) {
  // Nothing reshapes: the picture read goes to the fit unchanged.
  if (!shaping.Reshapes()) return source;
  // A text picture replaces the source altogether, drawn one pixel per carrier.
  Picture shaped = shaping.text ? waterfall::RenderText(*shaping.text, carriers) : source;
  if (shaping.CaptionApplies()) shaped = waterfall::WithCaption(shaped, shaping.caption, carriers);
  // Mirrored last, so a caption's strip is mirrored with the picture.
  if (shaping.lsb) MirrorColumns(shaped);
  return shaped;
}

FitSource ReadShaped(const PictureFacility& facility, const std::string& path,
                     const PictureShaping& shaping, int32_t carriers, const IconChooser& chooseIcon,
                     ReadOptions reading) {
  reading = shaping.Reading(reading);
  // Without text or caption no whole picture is needed.
  if (!shaping.text && !shaping.CaptionApplies())
    return ReadExplainedForFit(facility, path, carriers, shaping.lsb, chooseIcon, reading);
  // Text reads no file; ShapePicture ignores the empty picture passed.
  const Picture read =
      shaping.text ? Picture{} : ReadExplained(facility, path, chooseIcon, reading);
  FitSource source;
  source.pixels = ShapePicture(read, shaping, carriers);
  // The size given is the shaped picture's, caption or text included, not the file's.
  source.width = source.pixels.width;
  source.height = source.pixels.height;
  return source;
}

}  // namespace tessaro
