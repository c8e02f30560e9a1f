// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/cli/run.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <optional>
#include <system_error>

#include "convert/shaping.h"
#include "core/fd.h"
#include "core/headroom.h"
#include "core/text.h"
#include "core/threads.h"
#include "picture/explain.h"
#include "picture/facility.h"
#include "send/cwid.h"
#include "send/presets.h"
#include "tools/cli/analyse.h"
#include "tools/cli/canvas.h"
#include "tools/cli/convert.h"
#include "tools/cli/options.h"
#include "tools/cli/output.h"
#include "tools/cli/play.h"
#include "tools/cli/progress.h"
#include "tools/cli/report.h"
#include "waterfall/analysis.h"
#include "waterfall/spectrogram.h"

namespace tessaro::cli {

using waterfall::LayoutSpectrogram;
using waterfall::MeasureSound;
using waterfall::SpectrogramRows;
using waterfall::SpectrogramView;
namespace {

namespace fs = std::filesystem;

#ifdef FS_CASEFOLD_FL
constexpr int CaseFoldFlag = FS_CASEFOLD_FL;
#else
constexpr int CaseFoldFlag = 0x40000000;
#endif

// The largest image of an icon file, the deepest among equals.
std::optional<int> LargestIcon(const std::vector<IconEntry>& entries, Rgb&) {
  if (entries.empty()) return std::nullopt;
  int best = 0;
  for (int i = 1; i < static_cast<int>(entries.size()); ++i) {
    const IconEntry& e = entries[i];
    const IconEntry& b = entries[best];
    const long area = static_cast<long>(e.width) * e.height;
    const long bestArea = static_cast<long>(b.width) * b.height;
    if (area > bestArea || (area == bestArea && e.bits > b.bits)) best = i;
  }
  return best;
}

// The files one picture makes.
struct Job {
  std::string picture;
  std::string wave;
  std::optional<std::string> spectrogram;
};

std::vector<Job> PlanJobs(const Options& options, const std::optional<fs::path>& outputDir) {
  std::vector<Job> jobs;
  const size_t count = options.pictures.size();
  for (const std::string& picture : options.pictures) {
    Job job{picture, {}, {}};
    // With --no-save the sound is only sent: no WAV file, no name.
    if (options.output && !outputDir)
      job.wave = *options.output;
    else if (!options.noSave)
      job.wave = ((outputDir ? *outputDir : fs::path(picture).parent_path()) / WaveNameFor(picture))
                     .string();
    if (options.spectrogram)
      job.spectrogram = count > 1 ? WithStemInserted(*options.spectrogram, StemOf(picture))
                                  : *options.spectrogram;
    jobs.push_back(std::move(job));
  }
  return jobs;
}

// Whether a folder takes names that differ only in case for one name.
enum class CaseRule { Kept, Folded, Unknown };

CaseRule CaseRuleOf(const std::string& folder) {
  const UniqueFd fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return CaseRule::Unknown;
  // ext4, f2fs and tmpfs fold case in folders marked so.
  int flags = 0;
  if (ioctl(fd.get(), FS_IOC_GETFLAGS, &flags) == 0 && (flags & CaseFoldFlag))
    return CaseRule::Folded;
  struct statfs fs {};
  if (fstatfs(fd.get(), &fs) != 0) return CaseRule::Unknown;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x58465342:  // xfs
    case 0x9123683E:  // btrfs
    case 0x01021994:  // tmpfs
    case 0x858458F6:  // ramfs
    case 0x794C7630:  // overlayfs
    case 0xF2F52010:  // f2fs
    case 0x2FC12FC1:  // zfs
      return CaseRule::Kept;
    case 0x4D44:      // FAT
    case 0x2011BAB0:  // exFAT
    case 0xFF534D42:  // CIFS
    case 0xFE534D42:  // SMB2
    case 0x482B:      // HFS+
      return CaseRule::Folded;
    default:
      return CaseRule::Unknown;
  }
}

bool SameIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// A file as the run sees it: its name with every link and "." resolved, its
// device and inode where it exists, so hard links match too, and its
// folder's device and inode with its last name, so a file not made yet
// matches itself through a bind mount.
struct FileId {
  std::string name;
  std::optional<std::pair<dev_t, ino_t>> inode;
  std::optional<std::pair<dev_t, ino_t>> folder;
  std::string leaf;
  CaseRule caseRule = CaseRule::Kept;

  explicit FileId(const std::string& path) {
    if (path == StandardOutput) {
      // Standard output redirected into a file is that file.
      name = path;
      inode = StandardOutputFile();
      return;
    }
    std::error_code ec;
    const fs::path p = fs::weakly_canonical(path, ec);
    name = ec ? path : p.string();
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) inode = std::pair{st.st_dev, st.st_ino};
    const fs::path whole = ec ? fs::absolute(path, ec) : p;
    const std::string dir = whole.parent_path().string();
    leaf = whole.filename().string();
    if (stat(dir.empty() ? "." : dir.c_str(), &st) == 0) {
      folder = std::pair{st.st_dev, st.st_ino};
      caseRule = CaseRuleOf(dir.empty() ? "." : dir);
    }
  }
  // Named alike: one file, or (in a folder that may fold case) perhaps one.
  bool operator==(const FileId& other) const {
    if (name == other.name || (inode && other.inode && *inode == *other.inode)) return true;
    return folder && other.folder && *folder == *other.folder && leaf == other.leaf;
  }
  bool MaybeSame(const FileId& other) const {
    return folder && other.folder && *folder == *other.folder && caseRule != CaseRule::Kept &&
           SameIgnoringCase(leaf, other.leaf);
  }
};

// Every output name of the run against every input and every other output:
// a message for each clash, none when the run may go ahead. `device` is the
// sound device of a sending, which may write into a file too; `right` the
// right channel's picture.
std::vector<std::string> OutputClashes(const std::vector<Job>& jobs,
                                       const std::optional<std::string>& device,
                                       const std::optional<std::string>& right) {
  struct Output {
    std::string path;
    std::string what;
    FileId id;
  };
  std::vector<Output> outputs;
  for (const Job& job : jobs) {
    if (!job.wave.empty())
      outputs.push_back({job.wave, "the WAV file of " + job.picture, FileId(job.wave)});
    if (job.spectrogram)
      outputs.push_back(
          {*job.spectrogram, "the spectrogram of " + job.picture, FileId(*job.spectrogram)});
  }
  if (const std::optional<std::string> file = device ? DeviceFile(*device) : std::nullopt)
    outputs.push_back({*file, "the sound device " + *device, FileId(*file)});
  std::vector<std::string> pictures;
  for (const Job& job : jobs) pictures.push_back(job.picture);
  if (right) pictures.push_back(*right);
  std::vector<FileId> inputs;
  for (const std::string& picture : pictures) inputs.emplace_back(picture);

  std::vector<std::string> clashes;
  for (size_t i = 0; i < outputs.size(); ++i) {
    const Output& o = outputs[i];
    for (size_t k = 0; k < pictures.size(); ++k)
      if (o.id == inputs[k] || o.id.MaybeSame(inputs[k]))
        clashes.push_back(o.what + " (" + o.path + ") would replace the picture " + pictures[k]);
    for (size_t k = 0; k < i; ++k) {
      if (o.id == outputs[k].id)
        clashes.push_back(outputs[k].what + " (" + outputs[k].path + ") and " + o.what + " (" +
                          o.path + ") are the same file");
      else if (o.id.MaybeSame(outputs[k].id))
        clashes.push_back(outputs[k].what + " (" + outputs[k].path + ") and " + o.what + " (" +
                          o.path + ") differ only in case, in a folder that " +
                          (o.id.caseRule == CaseRule::Folded ? "ignores case" : "may ignore case"));
    }
  }
  return clashes;
}

}  // namespace

// Its folder must exist and take a new file, which a file made and removed
// there shows (permissions, read-only mounts, and root's rights alike).
std::optional<std::string> Unwritable(const std::string& path) {
  if (path == StandardOutput) return std::nullopt;
  std::string file = path;
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) {
    // Pipes and devices are written into, not replaced; other kinds are
    // refused by the writer, which names them.
    if (!S_ISREG(st.st_mode)) return std::nullopt;
    // A link keeps being a link: the file it names is replaced, in its folder.
    std::error_code ec;
    const fs::path real = fs::canonical(path, ec);
    if (!ec) file = real.string();
  } else if (struct stat link{}; lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    return std::nullopt;  // a link to nothing: the writer says so
  }
  const fs::path folder =
      fs::path(file).parent_path().empty() ? fs::path(".") : fs::path(file).parent_path();
  std::error_code ec;
  const fs::file_status status = fs::status(folder, ec);
  if (!fs::exists(status)) return "there is no folder " + folder.string();
  if (!fs::is_directory(status)) return folder.string() + " is not a folder";
  std::string probe = (folder / ".tessaro-cli-XXXXXX").string();
  const int fd = mkstemp(probe.data());
  if (fd < 0)
    return "the folder " + folder.string() + " takes no new file (" + std::strerror(errno) + ")";
  close(fd);
  unlink(probe.c_str());
  return std::nullopt;
}

namespace {

// A message for each output of the run that cannot be written.
std::vector<std::string> UnwritableOutputs(const std::vector<Job>& jobs) {
  std::vector<std::string> problems;
  for (const Job& job : jobs) {
    std::vector<std::string> outputs{job.wave};
    if (job.spectrogram) outputs.push_back(*job.spectrogram);
    for (const std::string& output : outputs)
      if (const auto why = Unwritable(output))
        problems.push_back("cannot write " + output + ": " + *why);
  }
  return problems;
}

bool EndsWithIgnoringCase(const std::string& name, const std::string& ending) {
  return name.size() >= ending.size() &&
         UpperAscii(name.substr(name.size() - ending.size())) == UpperAscii(ending);
}

// --presets, --save-preset, --delete-preset: the run's exit status.
int KeepPresets(const Options& options, std::ostream& out, std::ostream& err) {
  try {
    const std::string path = send::PresetsPath();
    if (options.listPresets) {
      // Scriptable: NAME, hertz, mode and sideband, a tab between.
      for (const send::RigPreset& p : send::ReadPresets(path))
        out << p.name << "\t" << p.frequencyHz << "\t" << p.mode << "\t"
            << (send::LowerSideband(p.mode) ? "lower" : "upper") << "\n";
    } else if (options.savePreset) {
      const send::RigPreset preset{*options.savePreset, *options.sending.rig.frequencyHz,
                                   *options.sending.rig.mode};
      send::SavePreset(path, preset);
      err << "tessaro-cli: preset saved: " << send::PresetText(preset) << "\n";
    } else if (!send::DeletePreset(path, *options.deletePreset)) {
      err << "tessaro-cli: there is no preset " << JsonString(*options.deletePreset) << "\n";
      return ExitSomeFailed;
    }
  } catch (const send::PresetError& e) {
    err << "tessaro-cli: " << e.what() << "\n";
    return ExitSomeFailed;
  }
  return ExitOk;
}

// --preset: the rig's frequency and mode where none is given (and a rig
// is, to be set), and the mirror for its sideband. Throws UsageError.
void TakePreset(Options& options, std::ostream& err) {
  std::optional<send::RigPreset> preset;
  try {
    preset = send::FindPreset(send::ReadPresets(send::PresetsPath()), *options.preset);
  } catch (const send::PresetError& e) {
    throw UsageError("--preset: " + std::string(e.what()));
  }
  if (!preset)
    throw UsageError("--preset: there is no preset " + JsonString(*options.preset) +
                     " (tessaro-cli --presets lists them)");
  send::RigSettings& rig = options.sending.rig;
  if (options.play && options.rigGiven) {
    if (!rig.frequencyHz) rig.frequencyHz = preset->frequencyHz;
    if (!rig.mode) rig.mode = preset->mode;
  } else if (options.play) {
    err << "tessaro-cli: note: the rig is not set to " << send::PresetText(*preset)
        << ": that needs --rig MODEL\n";
  }
  const bool lower = send::LowerSideband(rig.mode.value_or(preset->mode));
  if (options.lsb && !lower)
    throw UsageError("--lsb mirrors the picture for lower sideband, but the preset " +
                     send::PresetText(*preset) + (rig.mode ? " (--mode " + *rig.mode + ")" : "") +
                     " is not");
  options.lsb = lower;
}

// The command line read: nothing when the run goes on, else the exit
// status of a run that ends here (--help, --version, --list-devices, a
// usage error). `outputDir` is -o's folder when it names one.
std::optional<int> ReadCommandLine(const std::vector<std::string>& args, std::ostream& out,
                                   std::ostream& err, Options& options,
                                   std::optional<fs::path>& outputDir) {
  try {
    options = ParseArguments(args);
    if (options.help) {
      out << HelpText();
      return ExitOk;
    }
    if (options.version) {
      out << VersionText();
      return ExitOk;
    }
    // The sound on standard output leaves no room for a report there.
    if ((options.output == StandardOutput || options.spectrogram == StandardOutput) &&
        (options.report || options.json))
      throw UsageError(
          "a file written to standard output (-) and --report or --json cannot "
          "share it");
    if (options.listDevices) {
      out << DeviceListText();
      return ExitOk;
    }
    if (options.listPresets || options.savePreset || options.deletePreset)
      return KeepPresets(options, out, err);
    if (options.preset) TakePreset(options, err);
    if (options.output) {
      std::error_code ec;
      if (*options.output != StandardOutput &&
          (options.output->ends_with('/') || fs::is_directory(*options.output, ec))) {
        if (options.text)
          throw UsageError("--text needs -o FILE for the WAV file, not a directory");
        if (!fs::is_directory(*options.output, ec))
          throw UsageError("-o " + *options.output + ": no such directory");
        outputDir = fs::path(*options.output);
      } else if (options.pictures.size() > 1) {
        throw UsageError("-o " + *options.output + " names one file, but " +
                         std::to_string(options.pictures.size()) +
                         " pictures were given; give a directory");
      }
    }
  } catch (const UsageError& e) {
    err << "tessaro-cli: " << e.what() << "\nTry 'tessaro-cli --help' for more information.\n";
    return ExitUsage;
  }
  if (options.json) options.report = true;
  // The one "picture" of a run with --text, as messages name it.
  if (options.text) options.pictures = {"text " + ShortJsonString(*options.text)};
  return std::nullopt;
}

// Nothing is converted while any output would replace an input or another
// output of the run, or cannot be written: nothing when the run may go on,
// else its exit status.
std::optional<int> CheckOutputs(const std::vector<Job>& jobs, const Options& options, bool toFolder,
                                std::ostream& err) {
  const std::vector<std::string> clashes = OutputClashes(
      jobs, options.play ? std::optional<std::string>(options.sending.device) : std::nullopt,
      options.canvas.right);
  if (!clashes.empty()) {
    for (const std::string& clash : clashes) err << "tessaro-cli: " << clash << "\n";
    err << "tessaro-cli: nothing was converted; choose other output names (-o, --spectrogram)\n";
    return ExitUsage;
  }

  // The spectrogram is PNG data; a name saying otherwise would mislead.
  if (options.spectrogram && !EndsWithIgnoringCase(*options.spectrogram, ".png")) {
    err << "tessaro-cli: --spectrogram " << *options.spectrogram
        << ": the spectrogram is a PNG picture; give a name ending in .png\n"
        << "Try 'tessaro-cli --help' for more information.\n";
    return ExitUsage;
  }
  // Better said now than after the work.
  const std::vector<std::string> unwritable = UnwritableOutputs(jobs);
  if (!unwritable.empty()) {
    for (const std::string& problem : unwritable) err << "tessaro-cli: " << problem << "\n";
    err << "tessaro-cli: nothing was converted\n";
    return ExitSomeFailed;
  }
  // The window saves a name as typed too, so a WAV file under another
  // extension is only worth a warning.
  struct stat outputStat {};
  const bool outputIsFile = options.output && *options.output != StandardOutput &&
                            !(stat(options.output->c_str(), &outputStat) == 0 &&
                              (S_ISFIFO(outputStat.st_mode) || S_ISCHR(outputStat.st_mode)));
  // (The canvas takes its file's type from the name.)
  if (outputIsFile && !toFolder && !options.canvas.given &&
      !EndsWithIgnoringCase(*options.output, ".wav"))
    err << "tessaro-cli: warning: " << *options.output
        << " is written as a WAV file, but its name does not end in .wav\n";
  return std::nullopt;
}

// Each picture of the run to its sound and files, with the run's settings
// and shaping.
class PictureConversions {
 public:
  PictureConversions(const Options& options, const Settings& settings, const Environment& env,
                     std::ostream& out, std::ostream& err)
      : options_(options),
        settings_(settings),
        env_(env),
        out_(out),
        err_(err),
        bar_(err, env.terminal),
        // Loading the plug-ins (and the libraries they bring) takes about a
        // millisecond: only when a picture may need them.
        pluginsLoaded_(env.pluginDir.empty()),
        // Text is drawn at the carrier grid's width, one pixel to a carrier.
        carriers_(CarriersFor(settings.params)) {
    reading_.autoOrient = options.autoOrient;
    shaping_.text = options.text;
    shaping_.caption = options.caption.value_or("");
    shaping_.lsb = options.lsb;
    shaping_.background = options.background.value_or(Rgb{});
    choices_.text = options.text;
    choices_.caption = options.caption;
    if (options.background && !(*options.background == Rgb{}))
      choices_.background = options.background;
    choices_.storedOrientation = !options.autoOrient;
    choices_.lsb = options.lsb;
    choices_.peakDbfs = options.peakDbfs;
  }

  // The picture read and shaped, converted, its files written and its
  // report given. Throws what stops this picture.
  Conversion Convert(const Job& job, const std::string& label);
  // A line the progress bar must not run into.
  void ClearBar() { bar_.Clear(); }

 private:
  FitSource Read(const std::string& picture);

  const Options& options_;
  const Settings& settings_;
  const Environment& env_;
  std::ostream& out_;
  std::ostream& err_;
  ProgressBar bar_;
  PictureFacility facility_;
  bool pluginsLoaded_;
  int32_t carriers_;
  ReadOptions reading_;
  PictureShaping shaping_;
  PictureChoices choices_;  // as the report names them
};

FitSource PictureConversions::Read(const std::string& picture) {
  if (!pluginsLoaded_ && !shaping_.text && facility_.MayNeedPlugins(picture)) {
    facility_.RegisterPlugins(env_.pluginDir);
    pluginsLoaded_ = true;
  }
  // Icons and cursors fill their transparent colour themselves: the
  // backdrop asked for, else their own rule.
  const IconChooser chooseIcon = [this](const std::vector<IconEntry>& entries, Rgb& transparent) {
    if (options_.background) transparent = *options_.background;
    return LargestIcon(entries, transparent);
  };
  try {
    return ReadShaped(facility_, picture, shaping_, carriers_, chooseIcon, reading_);
  } catch (const ReadCancelled&) {
    throw ConversionError("the icon file holds no image to read");
  }
}

Conversion PictureConversions::Convert(const Job& job, const std::string& label) {
  const std::string& picture = job.picture;
  const FitSource source = Read(picture);
  // The row count is known only once the picture is fitted.
  struct Rows : RowObserver {
    ProgressBar& bar;
    const std::string& label;
    bool started = false;
    Rows(ProgressBar& b, const std::string& l) : bar(b), label(l) {}
    void RowStarted(int q) override {
      if (!started) bar.Start(label, q + 1);
      started = true;
    }
    void RowFinished(int q) override { bar.RowFinished(q); }
  } rows(bar_, label);

  Conversion c;
  try {
    c = ConvertPicture(source, settings_, &rows);
  } catch (const LevelsNotReady& e) {
    std::string how = e.what();
    if (source.pixels.laidOver && !options_.background)
      how +=
          "; its transparent parts are laid over black (--background white, or "
          "#rrggbb, lays them over another colour)";
    throw LevelsNotReady(how + "; --force converts it anyway");
  }
  // The identification goes with the sound into the file, the report and
  // on the air; the spectrogram shows the picture alone.
  std::vector<int16_t> identified;
  if (!options_.cwId.call.empty())
    identified = send::WithCwId(c.samples, options_.cwId, c.params.Center10Hz * 10, SampleRate);
  const std::span<const int16_t> sound =
      identified.empty() ? std::span<const int16_t>(c.samples) : identified;
  // The report's figures and the spectrogram's transforms are worked out
  // while the WAV file is written.
  // Their threads leave Ctrl-C and SIGTERM to this one, which holds
  // them back while a temporary file is made and recorded.
  std::future<SoundFigures> measured;
  std::future<std::unique_ptr<SpectrogramRows>> waterfall;
  {
    const SignalsBlocked quiet;
    if (options_.report)
      measured = std::async(std::launch::async, [sound] { return MeasureSound(sound); });
    if (job.spectrogram)
      waterfall = std::async(std::launch::async, [&c, lsb = options_.lsb] {
        return std::make_unique<SpectrogramRows>(
            c.samples, LayoutSpectrogram(c.lowFreq, c.highFreq, c.carriers, c.picHeight),
            SpectrogramView{.newestAtTop = !c.params.Inverted, .mirrored = lsb});
      });
  }
  if (!options_.noSave) WriteWaveFile(job.wave, sound);
  if (job.spectrogram) WriteSpectrogramFile(*job.spectrogram, *waterfall.get());
  bar_.Clear();
  if (!c.readiness.ready())
    err_ << "tessaro-cli: " << picture << ": converted although "
         << ReadinessMessage(c.readiness, c.greyMin, c.greyMax) << "\n";
  if (options_.report) {
    const SoundFigures figures = measured.get();
    out_ << (options_.json ? ReportJson(picture, job.wave, c, figures, choices_)
                           : ReportLine(picture, job.wave, c, figures, choices_))
         << "\n"
         << std::flush;
  }
  // What is sent is what the file holds.
  if (!identified.empty()) c.samples.assign(identified.begin(), identified.end());
  return c;
}

}  // namespace

// The run's steps: read the command line, plan the outputs, check them
// (clashes, names, folders), convert each picture, send it.
int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
           const Environment& env) {
  // The way back, recordings to pictures, has options of its own.
  if (AsksForAnalysis(args)) return RunAnalysis(args, out, err);
  Options options;
  std::optional<fs::path> outputDir;
  if (const std::optional<int> done = ReadCommandLine(args, out, err, options, outputDir))
    return *done;

  const std::vector<Job> jobs = PlanJobs(options, outputDir);
  if (const std::optional<int> refused = CheckOutputs(jobs, options, outputDir.has_value(), err))
    return *refused;
  if (options.canvas.given) {
    std::vector<CanvasJob> canvasJobs;
    for (const Job& job : jobs)
      canvasJobs.push_back({job.picture, options.canvas.right, job.wave,
                            options.output && !outputDir, job.spectrogram});
    return RunCanvas(options, canvasJobs, out, err, env.pluginDir, env.terminal);
  }

  const Settings settings = MakeSettings(options);
  for (const std::string& note : settings.notes) err << "tessaro-cli: note: " << note << "\n";
  if (options.play) TellKeyedLeftBehind(err);

  PictureConversions conversions(options, settings, env, out, err);
  int failures = 0;
  const size_t count = jobs.size();
  for (size_t i = 0; i < count; ++i) {
    const std::string& picture = jobs[i].picture;
    std::string label = picture;
    if (count > 1) label = "[" + std::to_string(i + 1) + "/" + std::to_string(count) + "] " + label;
    try {
      const Conversion c = conversions.Convert(jobs[i], label);
      if (options.play) {
        // Said before keying: a clipped sample splatters across the band.
        const PeakFigures peak = PeakOf(c.samples);
        err << "tessaro-cli: sending " << label << ": " << PeakText(peak)
            << (peak.clipped > 0 && !options.peakDbfs ? " (--peak -1 sends it with headroom)" : "")
            << "\n";
        PlaySound(label, c.samples, c.samplesPerRow, options.sending, err, env.terminal.progress);
      }
    } catch (const std::exception& e) {
      conversions.ClearBar();
      ++failures;
      err << "tessaro-cli: " << picture << ": " << e.what() << "\n";
      if (const auto* failed = dynamic_cast<const SendingFailed*>(&e);
          failed && options.verbose && !failed->trace().empty())
        err << failed->trace() << "\n";
      if (options.json) out << ErrorJson(picture, e.what()) << "\n" << std::flush;
    }
  }
  return failures ? ExitSomeFailed : ExitOk;
}

}  // namespace tessaro::cli
