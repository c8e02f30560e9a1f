// SPDX-License-Identifier: GPL-3.0-or-later
// The converter's progress bar on a terminal: one line, redrawn in place.
#pragma once

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>

#include "core/synthesis.h"

namespace tessaro::cli {

// What the terminal on the error stream allows.
struct Terminal {
  bool progress = false;  // it is a terminal: draw a progress bar
  int columns = 80;       // its width; the line stays shorter, so it never wraps
  bool escapes = false;   // it understands "erase to the end of the line"
};

// The terminal of the error stream: its width from the terminal itself, else
// from COLUMNS, else 80; escapes unless TERM is unset or "dumb".
Terminal TerminalOfStandardError();

class ProgressBar : public RowObserver {
 public:
  ProgressBar(std::ostream& err, const Terminal& terminal) : err_(err), terminal_(terminal) {}

  // A new bar for `rows` rows (or other steps), labelled (shortened at the
  // front to fit).
  void Start(const std::string& label, int64_t rows);
  void RowFinished(int q) override { Draw(rows_ - q); }
  // `done` steps of the work done: for work told of in many small steps,
  // drawn a few times a second at most, and at its end.
  void Advance(int64_t done);
  // Takes the bar off the line, for a message or the next picture.
  void Clear();

  // The line drawn for `done` of `rows` rows, without any control character.
  static std::string Line(const std::string& label, int64_t done, int64_t rows, int columns);

 private:
  void Draw(int64_t done);

  std::ostream& err_;
  Terminal terminal_;
  std::string label_;
  int64_t rows_ = 0;
  int shown_ = -1;    // percent last drawn
  size_t drawn_ = 0;  // characters on the line now
  std::chrono::steady_clock::time_point drawnAt_;
};

}  // namespace tessaro::cli
