#include "ui/files.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>
#include <filesystem>
#include <stdexcept>

#include "core/worklock.h"
#include "ui/texts.h"

namespace tessaro {
namespace {

[[noreturn]] void Fail(const QString& message) {
  throw std::runtime_error(message.toStdString());
}

}  // namespace

QString FromLocal(const std::string& s) {
  return QFile::decodeName(QByteArray::fromStdString(s));
}

std::string ToLocal(const QString& s) {
  return QFile::encodeName(s).toStdString();
}

void CopyReplacing(const QString& from, const QString& to) {
  QFile in(from);
  if (!in.open(QIODevice::ReadOnly)) Fail("Cannot open file " + from + ": " + in.errorString());
  QSaveFile out(to);
  if (!out.open(QIODevice::WriteOnly)) Fail("Cannot create file " + to + ": " + out.errorString());
  for (;;) {
    const QByteArray block = in.read(1 << 16);
    if (block.isEmpty()) break;
    if (out.write(block) != block.size()) {
      const QString why = out.errorString();
      out.cancelWriting();
      Fail("Cannot write file " + to + ": " + why);
    }
  }
  if (in.error() != QFileDevice::NoError) {
    out.cancelWriting();
    Fail("Cannot read file " + from + ": " + in.errorString());
  }
  if (!out.commit()) Fail("Cannot write file " + to + ": " + out.errorString());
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

void WorkingFiles::Claim(const std::string& workDir) {
  lock_ = std::make_unique<WorkDirLock>(workDir);
  dir_ = workDir;
  if (lock_->state() != WorkDirLock::State::Busy) return;
  private_ = std::make_unique<QTemporaryDir>(QDir(QDir::tempPath()).filePath("tessaro-XXXXXX"));
  if (!private_->isValid())
    Fail("Another Tessaro window works in " + FromLocal(workDir) +
         ", and no folder of this window's own could be made: " + private_->errorString());
  dir_ = ToLocal(private_->path());
}

void WorkingFiles::Release() {
  if (private_) private_->remove();
}

QString ReadHelpText(const std::string& dir) {
  QFile file(QDir(FromLocal(dir)).filePath(HelpFileName));
  if (!file.open(QIODevice::ReadOnly)) Fail(QString("Cannot open file ") + HelpFileName);
  return DecodeHelpText(file.readAll());
}

}  // namespace tessaro
