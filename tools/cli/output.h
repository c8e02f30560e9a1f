// SPDX-License-Identifier: GPL-3.0-or-later
// Where the files of a run go, and writing them without leaving a half-made
// file under the final name.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <span>
#include <string>

#include "convert/names.h"
#include "core/format.h"
#include "waterfall/spectrogram.h"

namespace tessaro::cli {

// FILE with "-" + stem put before its extension: w.png, cat -> w-cat.png.
std::string WithStemInserted(const std::string& file, const std::string& stem);

// The output name that means standard output.
inline constexpr const char* StandardOutput = "-";

// Writes through `fill` into a fresh file beside `path`, PATH.<pid>.tmp (a
// short hidden name in that folder when this one would be too long), then
// renames it onto `path`; through a link to a file, onto the file it names.
// A FIFO, a character device (and "-", standard output) is written into as
// it is; any other kind of file (a directory, a socket) is refused. `fill`
// reports a failure by throwing std::runtime_error with the reason alone,
// or by leaving the stream's error flag set. Throws std::runtime_error
// "cannot write PATH (TEMP): reason"; a failed write leaves no temporary
// file and `path` as it was.
void WriteFileAtomically(const std::string& path, const std::function<void(std::FILE*)>& fill);

// The spectrogram as a PNG file, written as WriteFileAtomically writes.
void WriteSpectrogramFile(const std::string& path, const waterfall::SpectrogramRows& rows);
void WriteSpectrogramFile(const std::string& path, const waterfall::ShadeImage& image);

// From now on SIGINT, SIGTERM and SIGHUP remove the temporary file being
// written before the process ends of them (signals already ignored stay
// ignored), and SIGXFSZ is ignored, so a file-size limit makes the write
// fail with EFBIG ("File too large") instead of killing the process.
void RemoveTemporaryOnSignals();

// The samples as a WAV file of the one codec, written as WriteFileAtomically
// writes.
void WriteWaveFile(const std::string& path, std::span<const int16_t> samples,
                   const SoundFormat& format = ClassicPreset.Format);

}  // namespace tessaro::cli
