// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/cli/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace tessaro::cli {
namespace {

// Characters as a terminal counts them: UTF-8 continuation bytes take no
// column of their own.
size_t Columns(const std::string& text) {
  return static_cast<size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// The last `keep` characters of text, not starting inside a character.
std::string Tail(const std::string& text, size_t keep) {
  size_t at = text.size();
  size_t kept = 0;
  while (at > 0 && kept < keep) {
    --at;
    if ((text[at] & 0xC0) != 0x80) ++kept;
  }
  return text.substr(at);
}

}  // namespace

Terminal TerminalOfStandardError() {
  Terminal t;
  t.progress = isatty(STDERR_FILENO) != 0;
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
    t.columns = size.ws_col;
  } else if (const char* columns = std::getenv("COLUMNS")) {
    const int n = std::atoi(columns);
    if (n > 0) t.columns = n;
  }
  const char* term = std::getenv("TERM");
  t.escapes = term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0;
  return t;
}

std::string ProgressBar::Line(const std::string& label, int64_t done, int64_t rows, int columns) {
  const int64_t percent = rows > 0 ? done * 100 / rows : 0;
  std::string number = std::to_string(percent) + "%";
  number.insert(0, 4 - number.size(), ' ');
  // The last column stays free: a terminal that wraps there would start a
  // new line for every redraw.
  const int room = columns - 1;
  if (room < 4) return {};
  if (room < 16) return number;
  // " [" bar "] " percent; the bar gives way to the name down to 10 cells.
  constexpr int Around = 2 + 2 + 4;
  constexpr int MinName = 12;
  const int bar = std::clamp(room - Around - MinName, 10, 30);
  const int filled = rows > 0 ? static_cast<int>(done * bar / rows) : 0;
  std::string line =
      "[" + std::string(filled, '#') + std::string(bar - filled, ' ') + "] " + number;
  const int nameRoom = room - static_cast<int>(line.size()) - 1;
  if (nameRoom >= 4 && !label.empty()) {
    const std::string name =
        Columns(label) <= static_cast<size_t>(nameRoom) ? label : "..." + Tail(label, nameRoom - 3);
    line = name + " " + line;
  }
  return line;
}

void ProgressBar::Start(const std::string& label, int64_t rows) {
  label_ = label;
  rows_ = rows;
  shown_ = -1;
  Draw(0);
}

void ProgressBar::Advance(int64_t done) {
  // Five redraws a second read as smooth and cost nothing.
  constexpr auto Interval = std::chrono::milliseconds(200);
  if (!terminal_.progress) return;
  if (done < rows_ && std::chrono::steady_clock::now() - drawnAt_ < Interval) return;
  Draw(done);
}

void ProgressBar::Draw(int64_t done) {
  if (!terminal_.progress || rows_ <= 0) return;
  const int percent = static_cast<int>(done * 100 / rows_);
  if (percent == shown_) return;
  shown_ = percent;
  drawnAt_ = std::chrono::steady_clock::now();
  const std::string line = Line(label_, done, rows_, terminal_.columns);
  const size_t width = Columns(line);
  err_ << '\r' << line;
  if (terminal_.escapes)
    err_ << "\033[K";
  else if (drawn_ > width)
    err_ << std::string(drawn_ - width, ' ') << '\r' << line;
  err_ << std::flush;
  drawn_ = width;
}

void ProgressBar::Clear() {
  if (!terminal_.progress || drawn_ == 0) return;
  if (terminal_.escapes)
    err_ << "\r\033[K";
  else
    err_ << '\r' << std::string(drawn_, ' ') << '\r';
  err_ << std::flush;
  drawn_ = 0;
}

}  // namespace tessaro::cli
