// SPDX-License-Identifier: GPL-3.0-or-later
// The command-line converter and the window make the same sound from the same
// picture, settings and seed: same automatic levels, same raster, same samples.
#include <QRadioButton>
#include <QToolButton>
#include <cstring>

#include "picture/facility.h"
#include "tools/cli/convert.h"
#include "ui_support.h"

namespace tessaro::testing {
namespace {

class CliAgreement : public WindowTest, public ::testing::WithParamInterface<bool> {};

TEST_P(CliAgreement, SameSamplesAsTheCreateAction) {
  const bool inverted = GetParam();
  const QString picture = Gradient();
  // Delta F unlocks with the first fit; opening again then starts the levels
  // afresh from contrast 100 and brightness 127, as the converter does.
  Open(picture);
  Move(form_->TrackBar5, 2);
  Move(form_->TrackBar6, 17);
  Open(picture);
  if (inverted) form_->RadioButton2->setChecked(true);
  ASSERT_TRUE(form_->SpeedButton2->isEnabled());
  dialogs_.saveAnswers.push_back(Work("window.wav"));
  form_->SpeedButton2Click();
  ASSERT_TRUE(dialogs_.errors.empty()) << dialogs_.errors[0].toStdString();
  const QByteArray wav = ReadAll(Work("window.wav"));

  std::vector<std::string> args = {"--seed", "1", "--duration", "2", "--delta-f", "17"};
  if (inverted) args.push_back("--inverted");
  args.push_back(picture.toStdString());
  const cli::Settings settings = cli::MakeSettings(cli::ParseArguments(args));
  const cli::Conversion c =
      cli::ConvertPicture(PictureFacility().Read(picture.toStdString()), settings);

  EXPECT_EQ(c.params.Contrast, form_->TrackBar1->value());
  EXPECT_EQ(c.params.Brightness, form_->TrackBar2->value());
  ASSERT_EQ(wav.size(), qsizetype(44 + 2 * c.samples.size()));
  EXPECT_EQ(0, std::memcmp(wav.constData() + 44, c.samples.data(), 2 * c.samples.size()));
}

INSTANTIATE_TEST_SUITE_P(TimeScale, CliAgreement, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Inverted" : "Normal"; });

}  // namespace
}  // namespace tessaro::testing
