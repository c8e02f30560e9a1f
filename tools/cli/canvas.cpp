// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/cli/canvas.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iomanip>
#include <sstream>

#include "picture/explain.h"
#include "picture/facility.h"
#include "tools/cli/output.h"
#include "tools/cli/report.h"
#include "tools/cli/run.h"
#include "waterfall/canvas_view.h"

namespace tessaro::cli {

CanvasChoices CanvasChoicesFor(const CanvasOptions& o, int32_t slices) {
  CanvasChoices c;
  if (o.rate) c.rate = *o.rate;
  // Up to 20 kHz, with a margin below the rate's limit.
  c.high = std::min(20000.0, std::floor(c.rate * 0.45));
  if (o.scale) c.scale = *o.scale;
  c.low = c.scale == CanvasScale::Log ? 20.0 : 100.0;
  if (o.low) c.low = *o.low;
  if (o.high) c.high = *o.high;
  if (o.length) c.seconds = *o.length;
  if (o.pps) c.seconds = slices / *o.pps;
  if (o.layout) c.layout = *o.layout;
  if (o.fit) c.fit = *o.fit;
  c.stereo = o.stereo;
  if (o.gamma) c.gamma = *o.gamma;
  if (o.dbRange) c.dbRange = *o.dbRange;
  return c;
}

SoundFileType CanvasFileType(const CanvasOptions& o, const std::string& sound) {
  return o.format ? *o.format : SoundFileTypeOfPath(sound);
}

std::string CanvasReportLine(const CanvasJob& job, const Canvas& canvas,
                             const CanvasChoices& choices, SoundFileType type) {
  std::ostringstream line;
  const double seconds = static_cast<double>(canvas.frames) / canvas.rate;
  line << job.picture << " -> " << job.sound
       << ": canvas (the classic preset left): " << canvas.rate << " Hz, "
       << SoundFileTypeName(type) << ", " << (canvas.channels() == 2 ? "stereo" : "mono") << ", "
       << std::fixed << std::setprecision(3) << seconds << " s, " << canvas.carriers()
       << " carriers " << (choices.scale == CanvasScale::Log ? "log " : "linear ")
       << std::setprecision(1) << choices.low << ".." << choices.high << " Hz, " << canvas.slices
       << " slices, " << canvas.slices / seconds << " slices/s, "
       << (choices.layout == CanvasLayout::Spectrogram ? "spectrogram" : "waterfall") << " layout, "
       << (choices.fit == CanvasFit::Area ? "area" : "nearest") << " fit";
  return line.str();
}

int RunCanvas(const Options& options, const std::vector<CanvasJob>& jobs, std::ostream& out,
              std::ostream& err, const std::filesystem::path& pluginDir) {
  PictureFacility facility;
  bool pluginsLoaded = pluginDir.empty();
  ReadOptions reading;
  if (options.background) reading.background = *options.background;
  reading.autoOrient = options.autoOrient;
  int failures = 0;
  for (CanvasJob job : jobs) {
    try {
      if (!pluginsLoaded && facility.MayNeedPlugins(job.picture)) {
        facility.RegisterPlugins(pluginDir);
        pluginsLoaded = true;
      }
      const SoundFileType type = CanvasFileType(options.canvas, job.sound);
      // A name made from the picture's takes the type's extension.
      if (!job.named && type == SoundFileType::Flac && job.sound.ends_with(".wav"))
        job.sound = job.sound.substr(0, job.sound.size() - 4) + ".flac";
      Picture picture;
      try {
        picture = ReadExplained(facility, job.picture, {}, reading);
      } catch (const ReadCancelled&) {
        throw std::runtime_error("the icon file holds no image to read");
      }
      const CanvasChoices choices = CanvasChoicesFor(
          options.canvas,
          AxesOf(picture, options.canvas.layout.value_or(CanvasLayout::Spectrogram)).time);
      const Canvas canvas = CanvasOfPicture(picture, choices);
      picture = {};  // the sound's own memory only from here
      std::optional<waterfall::CanvasView> view;
      if (job.spectrogram) {
        // One column per slice and one row per carrier, within a picture a
        // screen can show.
        const bool across = choices.layout == CanvasLayout::Spectrogram;
        view.emplace(waterfall::CanvasViewAxis{
            .rate = canvas.rate,
            .frames = canvas.frames,
            .channels = canvas.channels(),
            .scale = choices.scale,
            .low = choices.low,
            .high = choices.high,
            .timeCells = std::clamp(canvas.slices, 256, across ? 2048 : 1024),
            .pitchCells = std::clamp(canvas.carriers(), 256, across ? 1024 : 2048),
            .timeAcross = across});
      }
      WriteFileAtomically(job.sound, [&](std::FILE* file) {
        std::fflush(file);
        try {
          SoundFileWriter writer(fileno(file), type, canvas.rate, canvas.channels(), canvas.frames);
          SynthesizeCanvas(canvas, [&](std::span<const float> block) {
            writer.Write(block);
            if (view) view->Add(block);
          });
          writer.Close();
        } catch (const SoundFileError& e) {
          throw std::runtime_error(e.what());
        }
      });
      if (view) WriteSpectrogramFile(*job.spectrogram, view->Picture());
      if (options.report) {
        if (options.json)
          out << "{\"picture\":" << JsonString(job.picture)
              << ",\"sound\":" << JsonString(job.sound)
              << ",\"canvas\":true,\"rate\":" << canvas.rate << ",\"format\":\""
              << SoundFileTypeName(type) << "\",\"channels\":" << canvas.channels()
              << ",\"frames\":" << canvas.frames << ",\"carriers\":" << canvas.carriers()
              << ",\"scale\":\"" << (choices.scale == CanvasScale::Log ? "log" : "linear")
              << "\",\"low\":" << choices.low << ",\"high\":" << choices.high
              << ",\"slices\":" << canvas.slices << "}\n";
        else
          out << CanvasReportLine(job, canvas, choices, type) << "\n";
        out << std::flush;
      }
    } catch (const std::exception& e) {
      ++failures;
      err << "tessaro-cli: " << job.picture << ": " << e.what() << "\n";
      if (options.json) out << ErrorJson(job.picture, e.what()) << "\n" << std::flush;
    }
  }
  return failures ? ExitSomeFailed : ExitOk;
}

}  // namespace tessaro::cli
