// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <utility>
#include <vector>

#include "core/fd.h"
#include "core/replace.h"
#include "core/wave.h"
#include "core/worklock.h"
#include "picture/greyfile.h"
#include "ui/texts.h"

namespace tessaro {
namespace {

[[noreturn]] void Fail(const QString& message) {
  throw std::runtime_error(message.toStdString());
}

QString Reason() {
  return QString::fromLocal8Bit(std::strerror(errno));
}

}  // namespace

QString FromLocal(const std::string& s) {
  return QFile::decodeName(QByteArray::fromStdString(s));
}

std::string ToLocal(const QString& s) {
  return QFile::encodeName(s).toStdString();
}

void CopyReplacing(const QString& from, const QString& to) {
  const UniqueFd in(::open(ToLocal(from).c_str(), O_RDONLY | O_CLOEXEC));
  if (!in.valid()) Fail("Cannot open file " + from + ": " + Reason());
  struct ReadFailed {
    int error;
  };
  try {
    // Through a link, the file it names is replaced and the link stays.
    ReplaceFile(ToLocal(to),
                [&](std::FILE* out) {
                  std::vector<char> block(size_t{1} << 16);
                  for (;;) {
                    const ssize_t got = ::read(in.get(), block.data(), block.size());
                    if (got < 0 && errno == EINTR) continue;
                    if (got < 0) throw ReadFailed{errno};
                    if (got == 0) break;
                    if (std::fwrite(block.data(), 1, static_cast<size_t>(got), out) !=
                        static_cast<size_t>(got))
                      return;  // the stream's error flag tells
                  }
                },
                {.sync = true});
  } catch (const ReadFailed& e) {
    Fail("Cannot read file " + from + ": " + std::strerror(e.error));
  } catch (const ReplaceError& e) {
    Fail((e.step == ReplaceError::Step::Create ? "Cannot create file " : "Cannot write file ") +
         to + ": " + e.what());
  }
}

void RemoveQuietly(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_directory(path, ec)) std::filesystem::remove(path, ec);
}

std::string JoinPath(const std::string& dir, const char* name) {
  return !dir.empty() && dir.back() == '/' ? dir + name : dir + "/" + name;
}

WorkingFiles::WorkingFiles() = default;
WorkingFiles::~WorkingFiles() = default;

namespace {

// A private folder's name holds its window's process id, so the next
// window to hold a working directory's lock can tell it was left behind.
constexpr const char* PrivatePrefix = "tessaro-window-";

// Removes this user's private folders whose window is gone (killed, or the
// machine stopped). A process id used again keeps its folder: the safe way.
void RemoveOrphanedPrivateFolders() {
  const QDir temp(QDir::tempPath());
  const QFileInfoList folders = temp.entryInfoList({QString(PrivatePrefix) + "*"},
                                                   QDir::Dirs | QDir::NoSymLinks | QDir::Hidden);
  for (const QFileInfo& folder : folders) {
    const QStringList parts = folder.fileName().mid(int(std::strlen(PrivatePrefix))).split('-');
    bool number = false;
    const long pid = parts.size() == 2 ? parts[0].toLong(&number) : 0;
    if (!number || pid <= 0 || pid == ::getpid() || folder.ownerId() != ::getuid()) continue;
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    QDir(folder.absoluteFilePath()).removeRecursively();
  }
}

}  // namespace

void WorkingFiles::Claim(const std::string& workDir) {
  lock_ = std::make_unique<WorkDirLock>(workDir);
  dir_ = workDir;
  if (lock_->state() == WorkDirLock::State::Held) {
    RemoveOrphanedPrivateFolders();
    return;
  }
  // Another window holds the lock, or none can be taken there (a read-only
  // folder, something else at the lock file's name): either way the fixed
  // names there are not this window's to use.
  private_ = std::make_unique<QTemporaryDir>(
      QDir(QDir::tempPath())
          .filePath(QString(PrivatePrefix) + QString::number(::getpid()) + "-XXXXXX"));
  if (!private_->isValid())
    Fail((lock_->state() == WorkDirLock::State::Busy
              ? "Another Tessaro window works in " + FromLocal(workDir)
              : "The working files cannot be kept in " + FromLocal(workDir)) +
         ", and no folder of this window's own could be made: " + private_->errorString());
  dir_ = ToLocal(private_->path());
  if (lock_->state() == WorkDirLock::State::Unavailable)
    notice_ = "The working files cannot be kept in " + FromLocal(workDir) +
              "; this window keeps them in " + private_->path() + " until it closes.";
}

bool WorkingFiles::AnotherWindow() const {
  return lock_ && lock_->state() == WorkDirLock::State::Busy;
}

QString WorkingFiles::TakeNotice() {
  return std::exchange(notice_, QString());
}

bool WorkingFiles::IsWorkingFile(const QString& name, const std::string& workDir) const {
  const std::string path = ToLocal(name);
  struct stat chosen {
  }, folder{}, file{};
  const bool exists = ::stat(path.c_str(), &chosen) == 0;
  // The chosen name's folder and last part, and those of the file a link
  // there leads to.
  std::vector<std::pair<std::string, std::string>> places;
  const auto add = [&](const std::string& p) {
    const size_t slash = p.find_last_of('/');
    places.emplace_back(slash == std::string::npos ? "." : p.substr(0, slash + 1),
                        p.substr(slash == std::string::npos ? 0 : slash + 1));
  };
  add(path);
  if (std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr),
                                                       &std::free);
      real)
    add(real.get());
  for (const std::string& dir : {workDir, dir_}) {
    struct stat working {};
    if (::stat(dir.c_str(), &working) != 0) continue;
    for (const char* fixed : {TempWaveName, TempBitmapName, WorkLockName}) {
      const std::string at = JoinPath(dir, fixed);
      if (exists && ::stat(at.c_str(), &file) == 0 && file.st_dev == chosen.st_dev &&
          file.st_ino == chosen.st_ino)
        return true;
      for (const auto& [in, leaf] : places)
        if (leaf == fixed && ::stat(in.c_str(), &folder) == 0 && folder.st_dev == working.st_dev &&
            folder.st_ino == working.st_ino)
          return true;
    }
  }
  return false;
}

void WorkingFiles::Release() {
  if (private_) private_->remove();
}

bool SameFile(const QString& a, const QString& b) {
  struct stat x {
  }, y{};
  return ::stat(ToLocal(a).c_str(), &x) == 0 && ::stat(ToLocal(b).c_str(), &y) == 0 &&
         x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

QString ReadHelpText(const std::string& dir) {
  QFile file(QDir(FromLocal(dir)).filePath(HelpFileName));
  if (!file.open(QIODevice::ReadOnly)) {
    // A working folder that took no copy (one read only): the installed text
    // the launcher names.
    const QString installed = qEnvironmentVariable(HelpFileVariable);
    file.setFileName(installed);
    if (installed.isEmpty() || !file.open(QIODevice::ReadOnly))
      Fail(QString("Cannot open file ") + HelpFileName);
  }
  return DecodeHelpText(file.readAll());
}

}  // namespace tessaro
