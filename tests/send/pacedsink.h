// SPDX-License-Identifier: GPL-3.0-or-later
// A sound card in tests that plays in real time: ALSA's file plug-in writes
// into a pipe that this reads at 11025 samples per second, as a card would
// take them, noting when each part was heard. When the writer falls behind,
// the card plays silence: a gap. Freeze() stops taking samples, as a sound
// server stopped with SIGSTOP does.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tessaro::test {

class PacedSink {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int Rate = 11025;

  PacedSink() {
    char name[] = "/tmp/tessaro-sink-XXXXXX";
    dir_ = mkdtemp(name);
    fifo_ = dir_ / "card";
    mkfifo(fifo_.c_str(), 0600);
    fd_ = open(fifo_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // Four pages: four of the plug-in's writes (a period each, 125 ms), half
    // a second, as the sender's own buffer holds. A one-page pipe held one
    // period, and a loaded machine that held up either side for longer
    // than that made a gap that no sound card would have.
    fcntl(fd_, F_SETPIPE_SZ, 16384);
    reader_ = std::thread([this] { Run(); });
  }
  // Takes what is still written until the writer lets go (ALSA's file
  // plug-in aborts when its pipe closes under it).
  ~PacedSink() {
    done_ = true;
    reader_.join();
    const auto until = Clock::now() + std::chrono::seconds(5);
    char sink[4096];
    while (Clock::now() < until) {
      const ssize_t n = read(fd_, sink, sizeof sink);
      if (n == 0 && opened_) break;  // every writer has closed it
      if (n <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    close(fd_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  PacedSink(const PacedSink&) = delete;
  PacedSink& operator=(const PacedSink&) = delete;

  std::string device() const { return "file:FILE=" + fifo_.string() + ",FORMAT=raw"; }
  void Freeze() { frozen_ = true; }

  struct Heard {
    std::vector<int16_t> samples;
    Clock::time_point first{}, last{};  // the first and the last sample played
    int gaps = 0;                       // silences between samples
    double gapSeconds = 0;
  };
  Heard heard() {
    const std::lock_guard lock(mutex_);
    return heard_;
  }

 private:
  void Run() {
    std::vector<char> bytes;
    Clock::time_point start{};  // when the card began to play; moved on by silences
    int64_t played = 0;         // samples
    bool starving = false;
    Clock::time_point starvedAt{};
    while (!done_) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      if (frozen_) continue;
      const auto now = Clock::now();
      int64_t due = 4096;  // until it begins: whatever is there
      if (played > 0)
        due = static_cast<int64_t>(std::chrono::duration<double>(now - start).count() * Rate) -
              played;
      if (due <= 0) continue;
      std::vector<char> chunk(static_cast<size_t>(due) * 2);
      const ssize_t n = read(fd_, chunk.data(), chunk.size());
      const int64_t got = n > 0 ? n / 2 : 0;  // the writer writes whole samples
      if (n > 0) opened_ = true;
      const std::lock_guard lock(mutex_);
      if (got > 0) {
        if (played == 0) {
          start = now;
          heard_.first = now;
        }
        if (starving) {
          // Silence played from starvedAt until now: the rest comes later.
          ++heard_.gaps;
          heard_.gapSeconds += std::chrono::duration<double>(now - starvedAt).count();
          start += now - starvedAt;
          starving = false;
        }
        for (int64_t i = 0; i < got; ++i)
          heard_.samples.push_back(static_cast<int16_t>(
              static_cast<uint8_t>(chunk[2 * i]) | static_cast<uint8_t>(chunk[2 * i + 1]) << 8));
        played += got;
        heard_.last = start + std::chrono::duration_cast<Clock::duration>(
                                  std::chrono::duration<double>(double(played) / Rate));
      }
      // Nothing at all while it should play: silence, a gap if more comes.
      if (played > 0 && got == 0 && !starving && due > Rate / 50) {
        starving = true;
        starvedAt = now;
      }
    }
  }

  std::filesystem::path dir_, fifo_;
  int fd_ = -1;
  std::atomic<bool> done_{false}, frozen_{false};
  bool opened_ = false;  // a writer has written
  std::mutex mutex_;
  Heard heard_;
  std::thread reader_;
};

}  // namespace tessaro::test
