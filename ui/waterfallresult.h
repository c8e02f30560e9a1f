// SPDX-License-Identifier: GPL-3.0-or-later
// A drawing of the waterfall view, as its thread hands it over.
#pragma once

#include <QImage>
#include <QString>
#include <memory>
#include <optional>

#include "ui/waterfallview.h"
#include "waterfall/spectrogram.h"

namespace tessaro {

struct WaterfallView::Result {
  std::unique_ptr<waterfall::SpectrogramRows> rows;  // a sound of ours, for "Save picture..."
  std::optional<waterfall::ShadeImage> shades;       // a recording's, with its scales
  QImage image;
  QString error;
  QString name, picture, folder;
  int generation = 0;
  QString recording;  // its file, for "Recover picture"
};

}  // namespace tessaro
