// SPDX-License-Identifier: GPL-3.0-or-later
// The window's files: names between Qt and the file system, the saved
// sound's copy, the working files' folder, the help text.
#pragma once

#include <QString>
#include <memory>
#include <string>

class QTemporaryDir;

namespace tessaro {

class WorkDirLock;

// File names as the file system holds them (the locale's 8-bit form) and as
// the window shows them.
QString FromLocal(const std::string& s);
std::string ToLocal(const QString& s);

// Copies through a temporary file beside the destination, renamed over it
// at the end: a failed copy leaves an existing file of that name untouched.
// Throws std::runtime_error naming the file and the reason.
void CopyReplacing(const QString& from, const QString& to);

// Removes a working file; anything else of that name is left alone.
void RemoveQuietly(const std::string& path);

std::string JoinPath(const std::string& dir, const char* name);

// The folder of the working files, whose names are fixed: only the holder
// of the working directory's lock uses them there. A second window in that
// directory, or one where no lock can be taken, works in a private folder
// of its own, so both stay usable; the holder of a lock removes private
// folders left by windows that are gone.
class WorkingFiles {
 public:
  WorkingFiles();
  ~WorkingFiles();
  WorkingFiles(const WorkingFiles&) = delete;
  WorkingFiles& operator=(const WorkingFiles&) = delete;

  // Takes the lock of `workDir`, or makes the private folder when it
  // cannot. Throws std::runtime_error when that folder cannot be
  // made; the working directory stays the folder then.
  void Claim(const std::string& workDir);
  const std::string& dir() const { return dir_; }
  // Once, when the working directory could not be used at all: where the
  // files went instead. Empty otherwise.
  QString TakeNotice();
  // Whether `name` is (or leads to) a working file of this window or of the
  // window that holds `workDir`: the temporary sound, the grey picture or
  // the lock file.
  bool IsWorkingFile(const QString& name, const std::string& workDir) const;
  // Whether another window holds the lock and this one works apart.
  bool Private() const { return private_ != nullptr; }
  // Whether that is because another window holds it.
  bool AnotherWindow() const;
  // Removes the private folder, if there is one, with what is in it.
  void Release();

 private:
  std::unique_ptr<WorkDirLock> lock_;
  std::unique_ptr<QTemporaryDir> private_;  // only while another window holds the lock
  std::string dir_;
  QString notice_;
};

// Whether `a` and `b` name one existing file: the same name, a link to it or
// a hard link of it.
bool SameFile(const QString& a, const QString& b);

inline constexpr const char* HelpFileName = "AjudaTS.txt";

// The launcher names the installed help text in this variable.
inline constexpr const char* HelpFileVariable = "TESSARO_HELP_FILE";

// The help text from `dir`, else from the file HelpFileVariable names.
// Throws std::runtime_error "Cannot open file AjudaTS.txt" when neither can
// be read.
QString ReadHelpText(const std::string& dir);

}  // namespace tessaro
