// SPDX-License-Identifier: GPL-3.0-or-later
// The conversion parameters, the state every stage shares, and the rules
// that run when a parameter changes. Plain data and integer arithmetic; the
// window binds its sliders and labels to ParameterModel.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/format.h"

namespace tessaro {

// The classic preset's figures, as the window and the converter use them.
inline constexpr int32_t SampleRate = ClassicPreset.Format.rate;
inline constexpr int32_t MaxRows = ClassicPreset.MaxRows;
inline constexpr int32_t MaxCarriers = ClassicPreset.MaxCarriers;
inline constexpr int32_t GridColumns = MaxCarriers + 1;
inline constexpr int32_t GridRows = MaxRows + 1;
inline constexpr int32_t LowFreqFloor = 100;

// One value per slider of the main window, plus the time-scale choice.
struct ConversionParameters {
  int32_t Contrast = 155;       // percent, 10..300
  int32_t Brightness = 127;     // grey levels, 45..210
  int32_t Center10Hz = 150;     // 130..170 (1300..1700 Hz)
  int32_t Bandwidth10Hz = 190;  // 100..280 (1000..2800 Hz)
  int32_t DeltaF = 15;          // Hz, 14..20
  int32_t Duration = 30;        // seconds, 1..60
  bool Inverted = false;        // false: "Normal", true: "Inverted"
};

// The carriers of a bandwidth at a spacing: Bandwidth / Delta F, truncated.
inline int32_t CarriersFor(const ConversionParameters& p) {
  return p.Bandwidth10Hz * 10 / p.DeltaF;
}

// Adjusted levels, column after column. Picture column c, row r live at grid
// column c + 1, grid row r + 1; grid column 0 and grid row 0 are zero borders.
// Sized when made: the classic preset's grid unless asked otherwise.
class LevelRaster {
 public:
  LevelRaster() : LevelRaster(GridColumns, GridRows) {}
  // Grid columns and rows, borders included; all zero.
  LevelRaster(int32_t gridColumns, int32_t gridRows);

  // A raster for pictures of up to `carriers` columns and `rows` rows.
  static LevelRaster ForGrid(int32_t carriers, int32_t rows) {
    return LevelRaster(carriers + 1, rows + 1);
  }

  int32_t gridColumns() const { return columns_; }
  int32_t gridRows() const { return rows_; }

  uint8_t& at(int g, int q) { return cells[static_cast<size_t>(g) * rows_ + q]; }
  uint8_t at(int g, int q) const { return cells[static_cast<size_t>(g) * rows_ + q]; }
  const uint8_t* column(int g) const { return cells.data() + static_cast<size_t>(g) * rows_; }

  std::vector<uint8_t> cells;

 private:
  int32_t columns_;
  int32_t rows_;
};

struct ProfilePoint {
  int32_t x = 0;
  int32_t y = 0;
};

// What the synthesis plays: the format, the fitted picture's size on its
// carriers, the raster and the tables of one conversion.
struct SynthesisPlan {
  SoundFormat Format = ClassicPreset.Format;
  int32_t Carriers = 0;
  int32_t PicWidth = 0;
  int32_t PicHeight = 0;
  int32_t CarrierOffset = 0;
  int32_t SamplesPerRow = 0;
  float MaxRowSum = 0;
  // Above 0: the whole sound is scaled down, when it must be, so that no
  // sample goes beyond this (PeakLimitFor); 0: the classic clip at 32700.
  int32_t PeakLimit = 0;
  // What the last synthesis scaled the sound by for PeakLimit: 1 or less.
  double PeakGain = 1;
  LevelRaster Raster;
  std::array<float, 101> FadeTable{};
  std::vector<float> CarrierStep = std::vector<float>(GridColumns);  // grows with Carriers
};

// The plan and what the parameters and the picture stages derive beside it.
struct SharedState : SynthesisPlan {
  int32_t LowFreq = 0;
  int32_t HighFreq = 0;
  int32_t SourceWidth = 0;
  int32_t SourceHeight = 0;
  float FitScale = 0;
  int32_t GreyMin = 0;
  int32_t GreyMax = 0;
  int32_t AutoContrast = 0;
};

// The six sliders and the time-scale choice (Inverted: 0 "Normal", 1
// "Inverted").
enum class Param { Contrast, Brightness, Center10Hz, Bandwidth10Hz, DeltaF, Duration, Inverted };
inline constexpr int ParamCount = 7;

struct ParamRange {
  int32_t min;
  int32_t max;
};
ParamRange RangeOf(Param p);

// The texts that show the parameters; each lives in one label of the window.
enum class Text {
  LowEnd,        // Label3:  "550 Hz"
  CentreUnder,   // Label10: "1500 Hz"
  HighEnd,       // Label11: "2450 Hz"
  Centre,        // Label6:  "Center freq. = 1500 Hz"
  Bandwidth,     // Label7:  "Bandwidth = 1900 Hz"
  Spacing,       // Label13: "Delta F = 15 Hz"
  CarrierCount,  // Label14: "126 carriers"
  Duration,      // Label8:  "Duration = 30 sec."
  Contrast,      // Label2:  "Contrast = 155"
  Brightness,    // Label4:  "Brightness = 127"
};

std::string FormatText(Text t, const ConversionParameters& p, const SharedState& s);

// The model tells its listener about everything the window has to mirror.
// Calls arrive synchronously, nested inside the assignment that caused them.
class ParameterListener {
 public:
  virtual ~ParameterListener() = default;
  virtual void ValueChanged(Param, int32_t /*value*/) {}
  virtual void TextChanged(Text, const std::string&) {}
  virtual void LockChanged(bool /*locked*/) {}
  virtual void RefitDue() {}   // segue
  virtual void AdjustDue() {}  // ajusta
};

class ParameterModel {
 public:
  ParameterModel(ConversionParameters& params, SharedState& state) : p_(params), s_(state) {}

  void SetListener(ParameterListener* l) { listener_ = l; }

  // Start-up: LowFreq, HighFreq and every text but contrast and brightness.
  void StartUp();

  // An assignment from code: clamp; the same value does nothing; a new value
  // is stored and its change rule runs at once, before this returns.
  void Assign(Param p, int32_t value);

  // A move by the user: clamp, store, and run the rule on every call, even
  // when the value did not change. Ignored while the parameter is locked.
  void UserMove(Param p, int32_t value);

  int32_t Value(Param p) const;

  // Contrast, brightness, bandwidth and delta F start locked and are unlocked
  // together by the first fit; nothing locks them again.
  bool Locked(Param p) const;
  bool AnyLocked() const { return locked_; }
  void Unlock();

  void ShowText(Text t);

  ConversionParameters& params() { return p_; }
  SharedState& state() { return s_; }

 private:
  int32_t* Field(Param p);  // nothing for Inverted, which is kept as a bool
  void Store(Param p, int32_t value);
  void RunRule(Param p);
  void CentreRule();
  void BandwidthRule();

  ConversionParameters& p_;
  SharedState& s_;
  ParameterListener* listener_ = nullptr;
  bool locked_ = true;
};

}  // namespace tessaro
