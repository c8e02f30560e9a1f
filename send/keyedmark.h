// SPDX-License-Identifier: GPL-3.0-or-later
// A note left on disk while the transmitter is keyed. A process killed while
// keyed (SIGKILL cannot be caught) leaves its note behind, and the next start
// of either front end finds it and tells the operator.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "send/rig.h"

namespace tessaro::send {

// The folder of the notes: $XDG_RUNTIME_DIR (emptied at every boot, as a
// rig is reset by a power cut), else the user's cache folder
// ($XDG_CACHE_HOME or ~/.cache)/tessaro; empty when there is neither.
std::filesystem::path KeyedMarkDir();

// Written when keyed, removed once unkeyed: one file per process,
// "tessaro-keyed-PID", saying which rig and how it was keyed. Failing to
// write it does not stop the sending, but Failure() says why: the operator
// must know that the safety net is off.
class KeyedMark {
 public:
  explicit KeyedMark(const RigSettings& rig);
  ~KeyedMark();  // removes the note
  KeyedMark(const KeyedMark&) = delete;
  KeyedMark& operator=(const KeyedMark&) = delete;

  // Keeps the note: the unkey failed, the transmitter may still be keyed.
  void Keep() { keep_ = true; }

  // "cannot write the keyed note PATH: reason", nothing when written.
  const std::optional<std::string>& Failure() const { return failure_; }

 private:
  std::filesystem::path path_;
  bool keep_ = false;
  std::optional<std::string> failure_;
};

// One sentence for every note of a process that no longer runs (or is dead
// but not yet reaped), each note removed once read. Only regular files of
// ours are read, never through a link nor from a pipe, and only their plain
// text is told: "an earlier sending (process 123, rig model 2 on
// localhost:4532, PTT by CAT) ended while the transmitter was keyed: make
// sure it is off the air".
std::vector<std::string> KeyedMarksLeftBehind();

}  // namespace tessaro::send
