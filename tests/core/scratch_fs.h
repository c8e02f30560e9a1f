// SPDX-License-Identifier: GPL-3.0-or-later
// Scratch places for the tests of the working files: a small file system
// that can be filled up, and a directory nobody may write to. Mounting needs
// root; where it is refused, why() says so and the test skips.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tessaro::test {

// A tmpfs of sizeKb KiB on a fresh directory, unmounted and removed again
// at the end.
class ScratchMount {
 public:
  explicit ScratchMount(int sizeKb) {
    char name[] = "/tmp/tessaro-mount-XXXXXX";
    if (mkdtemp(name) == nullptr) {
      why_ = std::string("cannot make a directory: ") + std::strerror(errno);
      return;
    }
    dir_ = name;
    const std::string options = "size=" + std::to_string(sizeKb) + "k,mode=0755";
    if (::mount("tmpfs", name, "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
      why_ = std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
      return;
    }
    mounted_ = true;
  }
  ~ScratchMount() {
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
    if (!dir_.empty()) ::rmdir(dir_.c_str());
  }
  ScratchMount(const ScratchMount&) = delete;
  ScratchMount& operator=(const ScratchMount&) = delete;

  bool ok() const { return mounted_; }
  const std::string& why() const { return why_; }
  const std::string& dir() const { return dir_; }
  std::string File(const std::string& name) const { return dir_ + "/" + name; }

  // From now on nothing can be written; the files in it stay.
  bool MakeReadOnly() {
    return ::mount(nullptr, dir_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV,
                   nullptr) == 0;
  }

  // Fills the file system with a file of its own until no more than about
  // leaveBytes are free.
  bool Fill(uint64_t leaveBytes) {
    const int fd = ::open(File("filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    std::vector<char> block(64 * 1024, 'f');
    off_t size = 0;
    for (ssize_t n; (n = ::write(fd, block.data(), block.size())) > 0;) size += n;
    bool ok = errno == ENOSPC;
    if (ok && leaveBytes > 0)
      ok = ::ftruncate(fd, size - static_cast<off_t>(std::min<uint64_t>(leaveBytes, size))) == 0;
    ::close(fd);
    return ok && FreeBytes() <= leaveBytes + 4096;
  }

  uint64_t FreeBytes() const {
    struct statvfs s {};
    if (::statvfs(dir_.c_str(), &s) != 0) return 0;
    return uint64_t{s.f_bavail} * s.f_frsize;
  }

 private:
  std::string dir_;
  std::string why_;
  bool mounted_ = false;
};

// A directory that cannot be written to, holding the files given (name,
// contents): a directory without write permission, or for root, who may
// write there all the same, a tmpfs mounted read-only.
class ReadOnlyDir {
 public:
  explicit ReadOnlyDir(const std::vector<std::pair<std::string, std::string>>& files) {
    if (::geteuid() != 0) {
      char name[] = "/tmp/tessaro-readonly-XXXXXX";
      if (mkdtemp(name) == nullptr) {
        why_ = std::string("cannot make a directory: ") + std::strerror(errno);
        return;
      }
      plain_ = name;
      Put(plain_, files);
      ok_ = ::chmod(name, 0555) == 0;
      if (!ok_)
        why_ = std::string("cannot take the write permission away: ") + std::strerror(errno);
      return;
    }
    mount_ = std::make_unique<ScratchMount>(64);
    if (!mount_->ok()) {
      why_ = "root writes into a directory without write permission, and " + mount_->why();
      return;
    }
    Put(mount_->dir(), files);
    ok_ = mount_->MakeReadOnly();
    if (!ok_) why_ = std::string("cannot mount read-only: ") + std::strerror(errno);
  }
  ~ReadOnlyDir() {
    if (plain_.empty()) return;
    ::chmod(plain_.c_str(), 0755);
    std::error_code ec;
    std::filesystem::remove_all(plain_, ec);
  }
  ReadOnlyDir(const ReadOnlyDir&) = delete;
  ReadOnlyDir& operator=(const ReadOnlyDir&) = delete;

  bool ok() const { return ok_; }
  const std::string& why() const { return why_; }
  std::string dir() const { return mount_ ? mount_->dir() : plain_; }
  std::string File(const std::string& name) const { return dir() + "/" + name; }
  // The reason a write there fails.
  const char* Reason() const { return std::strerror(mount_ ? EROFS : EACCES); }

 private:
  static void Put(const std::string& dir,
                  const std::vector<std::pair<std::string, std::string>>& files) {
    for (const auto& [name, contents] : files)
      std::ofstream(dir + "/" + name, std::ios::binary) << contents;
  }

  std::string plain_;
  std::unique_ptr<ScratchMount> mount_;
  std::string why_;
  bool ok_ = false;
};

inline std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace tessaro::test
