// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/params.h"

#include <algorithm>

namespace tessaro {

// Cells are column-major, with rows_ bytes per grid column, as at() and column() expect; the size
// is multiplied in size_t.
LevelRaster::LevelRaster(int32_t gridColumns, int32_t gridRows)
    : cells(static_cast<size_t>(gridColumns) * static_cast<size_t>(gridRows)),
      columns_(gridColumns),
      rows_(gridRows) {}

ParamRange RangeOf(Param p) {
  switch (p) {
    case Param::Contrast:
      return {10, 300};
    case Param::Brightness:
      return {45, 210};
    case Param::Center10Hz:
      return {130, 170};
    case Param::Bandwidth10Hz:
      return {100, 280};
    case Param::DeltaF:
      return {14, 20};
    case Param::Duration:
      return {ClassicPreset.MinDuration, ClassicPreset.MaxDuration};
    case Param::Inverted:
      return {0, 1};
  }
  return {0, 0};
}

// LowEnd and HighEnd show the frequencies last stored in SharedState by StartUp or a band rule,
// not ones worked out here.
std::string FormatText(Text t, const ConversionParameters& p, const SharedState& s) {
  using std::to_string;
  switch (t) {
    case Text::LowEnd:
      return to_string(s.LowFreq) + " Hz";
    case Text::CentreUnder:
      return to_string(p.Center10Hz * 10) + " Hz";
    case Text::HighEnd:
      return to_string(s.HighFreq) + " Hz";
    case Text::Centre:
      return "Center freq. = " + to_string(p.Center10Hz * 10) + " Hz";
    case Text::Bandwidth:
      return "Bandwidth = " + to_string(p.Bandwidth10Hz * 10) + " Hz";
    case Text::Spacing:
      return "Delta F = " + to_string(p.DeltaF) + " Hz";
    case Text::CarrierCount:
      return to_string(CarriersFor(p)) + " carriers";
    case Text::Duration:
      return "Duration = " + to_string(p.Duration) + " sec.";
    case Text::Contrast:
      return "Contrast = " + to_string(p.Contrast);
    case Text::Brightness:
      return "Brightness = " + to_string(p.Brightness);
  }
  return {};
}

// Value and Store both go through this switch, so an integer parameter needs its case only here.
int32_t* ParameterModel::Field(Param p) {
  switch (p) {
    case Param::Contrast:
      return &p_.Contrast;
    case Param::Brightness:
      return &p_.Brightness;
    case Param::Center10Hz:
      return &p_.Center10Hz;
    case Param::Bandwidth10Hz:
      return &p_.Bandwidth10Hz;
    case Param::DeltaF:
      return &p_.DeltaF;
    case Param::Duration:
      return &p_.Duration;
    case Param::Inverted:
      return nullptr;
  }
  return nullptr;
}

int32_t ParameterModel::Value(Param p) const {
  // The const_cast only reuses Field; nothing is written through the pointer.
  if (int32_t* field = const_cast<ParameterModel*>(this)->Field(p)) return *field;
  return p_.Inverted ? 1 : 0;
}

void ParameterModel::Store(Param p, int32_t value) {
  if (int32_t* field = Field(p))
    *field = value;
  else
    p_.Inverted = value != 0;
}

// Duration, centre and Inverted are never locked; the other four wait for Unlock.
bool ParameterModel::Locked(Param p) const {
  return locked_ && (p == Param::Contrast || p == Param::Brightness || p == Param::Bandwidth10Hz ||
                     p == Param::DeltaF);
}

void ParameterModel::Unlock() {
  if (!locked_) return;
  locked_ = false;
  if (listener_) listener_->LockChanged(false);
}

void ParameterModel::ShowText(Text t) {
  if (listener_) listener_->TextChanged(t, FormatText(t, p_, s_));
}

void ParameterModel::StartUp() {
  // Defaults: (150 - 95) * 10 = 550 Hz and (150 + 95) * 10 = 2450 Hz; the halving truncates, so an
  // odd bandwidth such as 191 loses 5 Hz on each side.
  s_.LowFreq = (p_.Center10Hz - p_.Bandwidth10Hz / 2) * 10;
  s_.HighFreq = (p_.Center10Hz + p_.Bandwidth10Hz / 2) * 10;
  for (Text t : {Text::LowEnd, Text::HighEnd, Text::Centre, Text::Bandwidth, Text::Duration,
                 Text::CentreUnder, Text::Spacing, Text::CarrierCount})
    ShowText(t);
}

void ParameterModel::Assign(Param p, int32_t value) {
  const ParamRange r = RangeOf(p);
  // Clamped first, so the no-change test compares the clamped value.
  value = std::clamp(value, r.min, r.max);
  if (value == Value(p)) return;
  Store(p, value);
  if (listener_) listener_->ValueChanged(p, value);
  // The listener hears the value before the rule runs; a rule may Assign another parameter,
  // nesting further calls.
  RunRule(p);
}

void ParameterModel::UserMove(Param p, int32_t value) {
  if (Locked(p)) return;
  const ParamRange r = RangeOf(p);
  value = std::clamp(value, r.min, r.max);
  if (value != Value(p)) {
    Store(p, value);
    if (listener_) listener_->ValueChanged(p, value);
  }
  // Unlike Assign, the rule runs even for an unchanged value, re-sending its texts and any re-fit
  // or adjust request.
  RunRule(p);
}

void ParameterModel::RunRule(Param p) {
  switch (p) {
    case Param::Contrast:
    case Param::Brightness:
      if (listener_) listener_->AdjustDue();
      break;
    case Param::Center10Hz:
      CentreRule();
      break;
    case Param::Bandwidth10Hz:
      BandwidthRule();
      break;
    case Param::DeltaF:
      ShowText(Text::Spacing);
      ShowText(Text::CarrierCount);
      if (listener_) listener_->RefitDue();
      break;
    case Param::Duration:
      // Skipped until a picture height is known. Example: 30 s at 11025 Hz over 233 rows gives
      // 330750 / 233 = 1419 samples per row, truncated.
      if (s_.PicHeight > 0) s_.SamplesPerRow = p_.Duration * s_.Format.rate / s_.PicHeight;
      ShowText(Text::Duration);
      break;
    case Param::Inverted:
      break;  // read when a sound is made
  }
}

void ParameterModel::CentreRule() {
  ShowText(Text::CentreUnder);
  s_.LowFreq = (p_.Center10Hz - p_.Bandwidth10Hz / 2) * 10;
  // Example: centre 130 with bandwidth 280 gives -100 Hz; the bandwidth becomes 2 * 130 - 20 =
  // 240, so (130 - 120) * 10 = 100 Hz.
  if (s_.LowFreq < LowFreqFloor) {
    // Widening the band past the floor: narrow it so the lowest carrier sits
    // exactly on 100 Hz. Its own rule (and re-fit) runs first.
    Assign(Param::Bandwidth10Hz, 2 * p_.Center10Hz - 20);
    s_.LowFreq = LowFreqFloor;
    ShowText(Text::Bandwidth);
  }
  s_.HighFreq = (p_.Center10Hz + p_.Bandwidth10Hz / 2) * 10;
  ShowText(Text::LowEnd);
  ShowText(Text::HighEnd);
  ShowText(Text::Centre);
}

void ParameterModel::BandwidthRule() {
  s_.LowFreq = (p_.Center10Hz - p_.Bandwidth10Hz / 2) * 10;
  // Example: bandwidth 280 at centre 130 gives -100 Hz; the centre becomes 140 + 10 = 150, so (150
  // - 140) * 10 = 100 Hz, and the nested CentreRule finds the floor met.
  if (s_.LowFreq < LowFreqFloor) {
    // Raise the centre instead; its rule finds LowFreq on the floor and does
    // not move the bandwidth back.
    Assign(Param::Center10Hz, p_.Bandwidth10Hz / 2 + 10);
    s_.LowFreq = LowFreqFloor;
    ShowText(Text::Centre);
  }
  s_.HighFreq = (p_.Center10Hz + p_.Bandwidth10Hz / 2) * 10;
  ShowText(Text::Bandwidth);
  ShowText(Text::LowEnd);
  ShowText(Text::HighEnd);
  ShowText(Text::CarrierCount);
  // Every bandwidth change asks for a re-fit, since the carrier count depends on it.
  if (listener_) listener_->RefitDue();
}

}  // namespace tessaro
