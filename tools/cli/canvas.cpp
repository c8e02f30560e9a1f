// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/cli/canvas.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <iomanip>
#include <optional>
#include <sstream>

#include "core/headroom.h"
#include "picture/explain.h"
#include "picture/facility.h"
#include "tools/cli/output.h"
#include "tools/cli/report.h"
#include "tools/cli/run.h"
#include "waterfall/canvas_view.h"

namespace tessaro::cli {

// Later steps override earlier ones, so the order matters. The scale is settled before low takes
// its scale-dependent default; a per-octave count forces Log; pps, when given, replaces length;
// and SpaceByOctaves runs last, so it sees the final low and high.
CanvasChoices CanvasChoicesFor(const CanvasOptions& o, int32_t slices) {
  CanvasChoices c;
  if (o.rate) c.rate = *o.rate;
  // Up to 20 kHz, with a margin below the rate's limit.
  c.high = std::min(20000.0, std::floor(c.rate * 0.45));
  if (o.scale) c.scale = *o.scale;
  if (o.bandsPerOctave) c.scale = CanvasScale::Log;
  c.low = c.scale == CanvasScale::Log ? 20.0 : 100.0;
  if (o.low) c.low = *o.low;
  if (o.high) c.high = *o.high;
  if (o.length) c.seconds = *o.length;
  // The duration follows from the picture's time slices, e.g. 600 slices at 100 per second make 6
  // s.
  if (o.pps) c.seconds = slices / *o.pps;
  if (o.layout) c.layout = *o.layout;
  if (o.fit) c.fit = *o.fit;
  c.stereo = o.stereo;
  if (o.gamma) c.gamma = *o.gamma;
  if (o.dbRange) c.dbRange = *o.dbRange;
  if (o.bandsPerOctave) SpaceByOctaves(c, *o.bandsPerOctave);
  return c;
}

SoundFileType CanvasFileType(const CanvasOptions& o, const std::string& sound) {
  return o.format ? *o.format : SoundFileTypeOfPath(sound);
}

std::string CanvasReportLine(const CanvasJob& job, const Canvas& canvas,
                             const CanvasChoices& choices, SoundFileType type,
                             std::optional<int32_t> perOctave) {
  std::ostringstream line;
  // Duration comes from the frame count, so the slices/s figure below is the rate actually
  // achieved.
  const double seconds = static_cast<double>(canvas.frames) / canvas.rate;
  line << job.picture << " -> " << job.sound
       << ": canvas (the classic preset left): " << canvas.rate << " Hz, "
       << SoundFileTypeName(type) << ", "
       << (job.right                ? "stereo (right: " + *job.right + ")"
           : canvas.channels() == 2 ? std::string("stereo")
                                    : std::string("mono"))
       << ", " << std::fixed << std::setprecision(3) << seconds << " s, " << canvas.carriers()
       << " carriers " << (choices.scale == CanvasScale::Log ? "log " : "linear ")
       << std::setprecision(1) << choices.low << ".." << choices.high << " Hz, ";
  if (perOctave) line << *perOctave << " per octave, ";
  line << canvas.slices << " slices, " << canvas.slices / seconds << " slices/s, "
       << (choices.layout == CanvasLayout::Spectrogram ? "spectrogram" : "waterfall") << " layout, "
       << (choices.fit == CanvasFit::Area      ? "area"
           : choices.fit == CanvasFit::Lanczos ? "lanczos"
                                               : "nearest")
       << " fit";
  return line.str();
}

namespace {

// The track copied into `fd` with the canvas's sound added from `at`,
// resampled to the track's rate when it has another; hands the added sound
// (at the canvas's rate) to `made`. Returns the samples clipped.
int64_t MixInto(SoundFileReader& track, const CanvasOptions& o, const Canvas& canvas,
                SoundFileType type, int fd, const std::function<void(std::span<const float>)>& made,
                const CanvasProgress& progress) {
  // pc is the canvas's channel count (1 or 2). channels is the track's, which may differ; the
  // mapping below reconciles the two.
  const int32_t rate = track.rate(), channels = track.channels(), pc = canvas.channels();
  const double gain = std::pow(10.0, o.gainDb / 20);
  // Both the offset and the added length are in track frames, at the track's rate.
  const int64_t offset = std::llround(o.at * rate);
  // Rounded up so the declared length covers every resampled frame. Example: 44100 canvas frames
  // at 44100 Hz into a 48000 Hz track give 48000.
  const int64_t added =
      static_cast<int64_t>(std::ceil(static_cast<double>(canvas.frames) * rate / canvas.rate));
  // The declared length reaches whichever ends later, the track or the added sound.
  SoundFileWriter writer(fd, type, rate, channels, std::max(track.frames(), offset + added));
  std::vector<float> from(static_cast<size_t>(65536) * channels);
  int64_t clipped = 0;
  bool trackEnded = false;
  // Copies `frames` frames of the track, silence past its end, adding
  // `picture` (pc channels) when given.
  auto copy = [&](int64_t frames, const float* picture) {
    while (frames > 0) {
      const int64_t n = std::min<int64_t>(frames, 65536);
      int64_t got = 0;
      if (!trackEnded) {
        got = track.Read(std::span(from).first(n * channels));
        // A short read marks the track as over. From then on no more reads are made, and the fill
        // below pads with silence.
        if (got < n) trackEnded = true;
      }
      std::fill(from.begin() + got * channels, from.begin() + n * channels, 0.0f);
      if (picture) {
        for (int64_t k = 0; k < n; ++k)
          for (int32_t t = 0; t < channels; ++t) {
            const float* p = picture + k * pc;
            // A mono picture goes to every track channel. A stereo picture into a mono track is
            // averaged. Into two or more channels, its left and right go to the first two, and any
            // further channels get nothing.
            const double v = pc == 1         ? p[0]
                             : channels == 1 ? (p[0] + p[1]) / 2
                             : t < 2         ? p[t]
                                             : 0.0;
            float& out = from[k * channels + t];
            out = static_cast<float>(out + gain * v);
            // Samples beyond ±1 are only counted here; the value written is the sum as it stands.
            if (std::fabs(out) > 1.0f) ++clipped;
          }
        // picture moves on by the n frames just consumed, so the next chunk continues where this
        // one stopped.
        picture += n * pc;
      }
      writer.Write(std::span<const float>(from).first(n * channels));
      frames -= n;
    }
  };
  // The track plays unchanged up to the offset, or as silence when it is shorter.
  copy(offset, nullptr);
  std::optional<Resampler> resampler;
  // A resampler is made only when the rates differ; otherwise blocks go straight to copy.
  if (canvas.rate != rate) resampler.emplace(canvas.rate, rate, pc);
  std::vector<float> resampled;
  SynthesizeCanvas(
      canvas,
      [&](std::span<const float> block) {
        made(block);
        if (!resampler) return copy(static_cast<int64_t>(block.size() / pc), block.data());
        resampler->Process(block, resampled);
        copy(static_cast<int64_t>(resampled.size() / pc), resampled.data());
      },
      0, progress);
  if (resampler) {
    // Finish hands over whatever the resampler still holds, so the end of the added sound is not
    // lost.
    resampler->Finish(resampled);
    copy(static_cast<int64_t>(resampled.size() / pc), resampled.data());
  }
  // The rest of the track as it is.
  while (!trackEnded) {
    const int64_t got = track.Read(from);
    if (got == 0) break;
    writer.Write(std::span<const float>(from).first(got * channels));
  }
  writer.Close();
  return clipped;
}

// ", mixed into TRACK (48000 Hz, 2 channels) at 5.000 s, -12.0 dB,
// resampled from 44100 Hz".
std::string MixText(const SoundFileReader& track, const CanvasOptions& o, const Canvas& canvas) {
  std::ostringstream text;
  text << ", mixed into " << *o.mix << " (" << track.rate() << " Hz, " << track.channels()
       << (track.channels() == 1 ? " channel" : " channels") << ") at " << std::fixed
       << std::setprecision(3) << o.at << " s, " << std::setprecision(1) << o.gainDb << " dB";
  if (canvas.rate != track.rate()) text << ", resampled from " << canvas.rate << " Hz";
  return text.str();
}

std::string Fixed(double v, int decimals) {
  std::ostringstream text;
  text << std::fixed << std::setprecision(decimals) << v;
  return text.str();
}

// "peak -2.3 dBFS, clipped 0", and what --peak did.
std::string CanvasPeakText(float peak, int64_t clipped, std::optional<double> peakDbfs,
                           double lowered) {
  std::string text = "peak " + (peak > 0 ? Fixed(20 * std::log10(peak), 1) : "-inf") +
                     " dBFS, clipped " + std::to_string(clipped);
  if (peakDbfs)
    text += ", kept at or below " + Fixed(*peakDbfs, 1) + " dBFS (" +
            (lowered < 1 ? "lowered " + Fixed(-20 * std::log10(lowered), 2) + " dB"
                         : std::string("not lowered")) +
            ")";
  return text;
}

}  // namespace

double KeepBelow(Canvas& canvas, double dbfs) {
  // A pass at a gain no moment can clip at: within a slice each carrier's
  // amplitude lies between two slices' levels, so no sum passes the
  // loudest slice's.
  double loudest = 0;
  const int32_t n = canvas.carriers();
  for (const std::vector<float>& plane : canvas.levels)
    for (int32_t j = 0; j < canvas.slices; ++j) {
      double sum = 0;
      for (int32_t i = 0; i < n; ++i) sum += plane[static_cast<size_t>(j) * n + i];
      loudest = std::max(loudest, sum);
    }
  // With all levels at zero there is nothing to scale, so the gain stays as planned and the ratio
  // is 1.
  if (!(loudest > 0)) return 1;
  const double planned = canvas.gain;
  canvas.gain = 1 / loudest;
  float peak = 0;
  SynthesizeCanvas(canvas, [&](std::span<const float> block) {
    for (const float v : block) peak = std::max(peak, std::fabs(v));
  });
  // One 16-bit step below the limit: the file's rounding stays within it.
  const double limit = (PeakLimitFor(dbfs) - 1) / 32768.0;
  // The code assumes the output scales with gain. The peak measured at gain 1/loudest, times
  // loudest·planned, therefore predicts the peak at the planned gain. Example: planned 1, loudest
  // 4 and peak 0.3 predict 1.2, which is then scaled down to limit.
  const double wouldBe = peak * loudest * planned;
  canvas.gain = wouldBe > limit ? planned * limit / wouldBe : planned;
  // The returned ratio is at most 1 and is reported as the dB the limit took off.
  return canvas.gain / planned;
}

int RunCanvas(const Options& options, const std::vector<CanvasJob>& jobs, std::ostream& out,
              std::ostream& err, const std::filesystem::path& pluginDir, const Terminal& terminal) {
  PictureFacility facility;
  // Plugins are loaded lazily, only once a name may need them. An empty directory means there are
  // none to load.
  bool pluginsLoaded = pluginDir.empty();
  ReadOptions reading;
  if (options.background) reading.background = *options.background;
  reading.autoOrient = options.autoOrient;
  int failures = 0;
  ProgressBar bar(err, terminal);
  for (size_t i = 0; i < jobs.size(); ++i) {
    // A copy is taken, because the output name may change below.
    CanvasJob job = jobs[i];
    try {
      // Before any work, and before the output is opened.
      LoadSoundFileModule();
      const SoundFileType type = CanvasFileType(options.canvas, job.sound);
      // A name made from the picture's takes the type's extension.
      if (!job.named && type == SoundFileType::Flac && job.sound.ends_with(".wav"))
        job.sound = job.sound.substr(0, job.sound.size() - 4) + ".flac";
      const auto read = [&](const std::string& name) {
        if (!pluginsLoaded && facility.MayNeedPlugins(name)) {
          facility.RegisterPlugins(pluginDir);
          pluginsLoaded = true;
        }
        try {
          return ReadExplained(facility, name, {}, reading);
        } catch (const ReadCancelled&) {
          // A cancelled read becomes an ordinary error, so it is reported per job like any other.
          throw std::runtime_error("the icon file holds no image to read");
        }
      };
      Picture picture = read(job.picture);
      Picture right;
      if (job.right) {
        try {
          right = read(*job.right);
        } catch (const std::exception& e) {
          throw std::runtime_error(std::string("--right: ") + e.what());
        }
      }
      // The track is opened first: its rate is the canvas's unless --rate
      // says otherwise.
      std::optional<SoundFileReader> track;
      if (options.canvas.mix) {
        std::error_code ec;
        // With an error_code, a missing output file compares as not equivalent instead of
        // throwing.
        if (std::filesystem::equivalent(*options.canvas.mix, job.sound, ec))
          throw std::runtime_error("the mix would replace the track " + *options.canvas.mix +
                                   "; give -o another file");
        try {
          track.emplace(*options.canvas.mix);
        } catch (const SoundFileError& e) {
          throw std::runtime_error(std::string("--mix: ") + e.what());
        }
      }
      CanvasOptions chosen = options.canvas;
      if (track && !chosen.rate)
        chosen.rate = std::clamp(track->rate(), CanvasMinRate, CanvasMaxRate);
      const CanvasChoices choices = CanvasChoicesFor(
          chosen, AxesOf(picture, options.canvas.layout.value_or(CanvasLayout::Spectrogram)).time);
      Canvas canvas =
          job.right ? CanvasOfPictures(picture, right, choices) : CanvasOfPicture(picture, choices);
      picture = {};  // the sound's own memory only from here
      right = {};
      double lowered = 1;  // by --peak
      if (options.peakDbfs) lowered = KeepBelow(canvas, *options.peakDbfs);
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
      int64_t clipped = 0;
      // The sound's own peak and clipped samples (at full scale).
      float peak = 0;
      int64_t fullScale = 0;
      bar.Start(jobs.size() > 1 ? "[" + std::to_string(i + 1) + "/" + std::to_string(jobs.size()) +
                                      "] " + job.picture
                                : job.picture,
                canvas.frames);
      const CanvasProgress progress = [&bar](int64_t made, int64_t) { bar.Advance(made); };
      WriteFileAtomically(job.sound, [&](std::FILE* file) {
        // The writer works through the descriptor, so anything still buffered in the FILE is
        // flushed first.
        std::fflush(file);
        try {
          const auto sink = [&](std::span<const float> block) {
            for (const float v : block) {
              peak = std::max(peak, std::fabs(v));
              // These figures describe the canvas's own sound. With a track, MixInto passes the
              // blocks on before mixing, at the canvas's rate. Mix clipping is counted separately
              // in clipped.
              fullScale += std::fabs(v) >= 1.0f;
            }
            if (view) view->Add(block);
          };
          if (track)
            clipped = MixInto(*track, options.canvas, canvas, type, fileno(file), sink, progress);
          else {
            SoundFileWriter writer(fileno(file), type, canvas.rate, canvas.channels(),
                                   canvas.frames);
            SynthesizeCanvas(
                canvas,
                [&](std::span<const float> block) {
                  writer.Write(block);
                  sink(block);
                },
                0, progress);
            writer.Close();
          }
        } catch (const SoundFileError& e) {
          // Rethrown as runtime_error so the per-job catch reports it with the picture's name.
          throw std::runtime_error(e.what());
        }
      });
      // The bar is cleared before any warning or report line, so the two do not share a terminal
      // line.
      bar.Clear();
      if (clipped > 0)
        err << "tessaro-cli: warning: " << job.sound << ": " << clipped
            << " samples of the mix were beyond full scale and clipped; a lower --gain keeps "
               "them\n";
      if (view) WriteSpectrogramFile(*job.spectrogram, view->Picture());
      if (options.report) {
        if (options.json)
          out << "{\"picture\":" << JsonString(job.picture)
              << ",\"sound\":" << JsonString(job.sound)
              << ",\"canvas\":true,\"rate\":" << canvas.rate << ",\"format\":\""
              << SoundFileTypeName(type) << "\",\"channels\":" << canvas.channels()
              << (job.right ? ",\"right\":" + JsonString(*job.right) : std::string())
              << ",\"frames\":" << canvas.frames << ",\"carriers\":" << canvas.carriers()
              << ",\"scale\":\"" << (choices.scale == CanvasScale::Log ? "log" : "linear")
              << "\",\"low\":" << choices.low << ",\"high\":" << choices.high
              << ",\"slices\":" << canvas.slices << ",\"peak_dbfs\":"
              << (peak > 0 ? Fixed(20 * std::log10(peak), 2) : std::string("null"))
              << ",\"clipped\":" << fullScale
              << (options.peakDbfs ? ",\"peak_gain_db\":" + Fixed(20 * std::log10(lowered), 2)
                                   : std::string())
              << "}\n";
        else
          out << CanvasReportLine(job, canvas, choices, type, options.canvas.bandsPerOctave)
              << (track ? MixText(*track, options.canvas, canvas)
                        : ", " + CanvasPeakText(peak, fullScale, options.peakDbfs, lowered))
              << "\n";
        out << std::flush;
      }
    } catch (const std::exception& e) {
      bar.Clear();
      ++failures;
      err << "tessaro-cli: " << job.picture << ": " << e.what() << "\n";
      if (options.json) out << ErrorJson(job.picture, e.what()) << "\n" << std::flush;
    }
  }
  return failures ? ExitSomeFailed : ExitOk;
}

}  // namespace tessaro::cli
