// Where the files of a run go, and writing them without leaving a half-made
// file under the final name.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <span>
#include <string>

namespace tessaro::cli {

// The window's save-step rule: the file name without its directory, its
// extension from the last dot replaced by ".wav" (or ".wav" appended).
std::string WaveNameFor(const std::string& picturePath);

// The picture's file name up to its last dot (all of it without a dot).
std::string StemOf(const std::string& picturePath);

// FILE with "-" + stem put before its extension: w.png, cat -> w-cat.png.
std::string WithStemInserted(const std::string& file, const std::string& stem);

// Writes through `fill` into a fresh file beside `path`, then renames it
// onto `path`. Throws std::runtime_error naming the file and the reason; a
// failed write leaves no temporary file and `path` as it was.
void WriteFileAtomically(const std::string& path, const std::function<void(std::FILE*)>& fill);

// The 44-byte header (WaveHeader, patched for these samples) and the samples,
// little-endian.
void WriteWaveFile(const std::string& path, std::span<const int16_t> samples);

}  // namespace tessaro::cli
