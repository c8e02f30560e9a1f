// SPDX-License-Identifier: GPL-3.0-or-later
// A real rig to key in tests: Hamlib's rigctld serving its dummy rig on a
// free loopback port, started and stopped by the test. The test asks it for
// the PTT state over a socket of its own, and reads its trace to count how
// often it was keyed.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "send/rig.h"

extern char** environ;

namespace tessaro::test {

// A connection to 127.0.0.1:port whose reads and writes give up after
// `limit`; -1 when nobody listens there.
inline int ConnectLoopback(int port, timeval limit) {
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(s);
    return -1;
  }
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  return s;
}

// rigctld's next answer line (64 characters at most), with its line break;
// what came before a timeout or a closed connection.
inline std::string ReadAnswerLine(int s) {
  std::string reply;
  char c = 0;
  while (reply.size() < 64 && ::recv(s, &c, 1, 0) == 1) {
    reply += c;
    if (c == '\n') break;
  }
  return reply;
}

// A rig to key: the model, its port and how it is keyed, nothing set up.
inline send::RigSettings RigOn(send::PttMethod ptt, int model, std::string port) {
  send::RigSettings s;
  s.ptt = ptt;
  s.model = model;
  s.port = std::move(port);
  return s;
}

// A loopback port bound by nobody who listens: a connection to it is
// refused. Held for the object's life, so no one else takes the port.
class RefusingPort {
 public:
  RefusingPort() : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
      address_ = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
  }
  ~RefusingPort() { close(fd_); }
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;

  // HOST:PORT, empty when no port could be had.
  const std::string& address() const { return address_; }

 private:
  int fd_;
  std::string address_;
};

class Rigctld {
 public:
  Rigctld() {
    for (int attempt = 0; attempt < 3 && pid_ <= 0; ++attempt) Launch();
  }
  ~Rigctld() {
    if (sock_ >= 0) close(sock_);
    if (pid_ > 0) {
      kill(pid_, SIGCONT);
      kill(pid_, SIGTERM);
      int status = 0;
      for (int i = 0; i < 200 && waitpid(pid_, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (waitpid(pid_, &status, WNOHANG) == 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
      }
    }
    std::error_code ec;
    if (!log_.empty()) std::filesystem::remove(log_, ec);
  }
  Rigctld(const Rigctld&) = delete;
  Rigctld& operator=(const Rigctld&) = delete;

  bool running() const { return pid_ > 0; }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  int port() const { return port_; }

  // The rig's answer to "t": 1 keyed, 0 not, -1 no answer within 2 s.
  int Ptt() {
    const std::string reply = Ask("t\n");
    return reply == "1\n" ? 1 : reply == "0\n" ? 0 : -1;
  }
  // The rig's frequency in Hz ("f"), -1 without an answer.
  long long Frequency() {
    const std::string reply = Ask("f\n");
    return reply.empty() ? -1 : std::atoll(reply.c_str());
  }
  // The rig's mode ("m": the mode, then the passband on a line of its own).
  std::string Mode() {
    std::string mode = Ask("m\n");
    Ask("");
    if (!mode.empty() && mode.back() == '\n') mode.pop_back();
    return mode;
  }
  // What rigctld logged: every command and how it was taken.
  std::string Log() const {
    std::ifstream in(log_);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // Keys or unkeys the rig behind everybody's back ("T 1", "T 0").
  bool SetPtt(bool on) { return Ask(on ? "T 1\n" : "T 0\n") == "RPRT 0\n"; }

  // Stops answering (SIGSTOP), as a hung rigctld does, or goes on again.
  void Freeze(bool frozen) { kill(pid_, frozen ? SIGSTOP : SIGCONT); }
  // Ends it at once: the link is gone.
  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = 0;
  }

  // How often anybody keyed the rig since it started.
  int KeyCount() const {
    std::ifstream in(log_);
    std::string line;
    int count = 0;
    while (std::getline(in, line))
      if (line.find("rigctl_set_ptt: ptt=1") != std::string::npos) ++count;
    return count;
  }

 private:
  static int FreePort() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
      port = ntohs(a.sin_port);
    close(s);
    return port;
  }

  void Launch() {
    port_ = FreePort();
    if (port_ == 0) return;
    log_ = std::filesystem::temp_directory_path() /
           ("tessaro-rigctld-" + std::to_string(getpid()) + "-" + std::to_string(port_) + ".log");
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const std::string port = std::to_string(port_);
    // -P RIG: the dummy rig keeps the PTT state that "t" reads back.
    const char* argv[] = {"rigctld",   "-m", "1",          "-P",    "RIG",  "-T",
                          "127.0.0.1", "-t", port.c_str(), "-vvvv", nullptr};
    pid_t pid = 0;
    const int err =
        posix_spawnp(&pid, "rigctld", &files, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&files);
    if (err != 0) return;
    pid_ = pid;
    for (int i = 0; i < 200; ++i) {  // up to 2 s
      if (Connect()) return;
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {  // the port was taken after all
        pid_ = 0;  // reaped: its number may be another process's by now
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = 0;
  }

  bool Connect() {
    sock_ = ConnectLoopback(port_, timeval{2, 0});
    return sock_ >= 0;
  }

  // Sends the command (none: reads the next line of the last answer).
  std::string Ask(const std::string& command) {
    if (sock_ < 0 ||
        (!command.empty() && ::send(sock_, command.data(), command.size(), MSG_NOSIGNAL) < 0))
      return {};
    return ReadAnswerLine(sock_);
  }

  pid_t pid_ = 0;
  int port_ = 0;
  int sock_ = -1;
  std::string log_;
};

// The rig's PTT as it changes, asked every 2 ms on a connection of its own
// from a thread of its own: when it was keyed and unkeyed, by the clock.
class PttTimeline {
 public:
  using Clock = std::chrono::steady_clock;
  explicit PttTimeline(int port) : port_(port) {
    thread_ = std::thread([this] { Run(); });
  }
  ~PttTimeline() {
    done_ = true;
    thread_.join();
  }
  PttTimeline(const PttTimeline&) = delete;
  PttTimeline& operator=(const PttTimeline&) = delete;

  struct Change {
    Clock::time_point at;
    bool keyed;
  };
  std::vector<Change> changes() {
    const std::lock_guard lock(mutex_);
    return changes_;
  }

 private:
  void Run() {
    const int s = ConnectLoopback(port_, timeval{0, 200000});
    if (s < 0) return;
    bool keyed = false;
    while (!done_) {
      if (::send(s, "t\n", 2, MSG_NOSIGNAL) != 2) break;
      const std::string reply = ReadAnswerLine(s);
      const auto now = Clock::now();
      if ((reply == "1\n") != keyed && (reply == "1\n" || reply == "0\n")) {
        keyed = !keyed;
        const std::lock_guard lock(mutex_);
        changes_.push_back({now, keyed});
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    close(s);
  }

  int port_;
  std::atomic<bool> done_{false};
  std::mutex mutex_;
  std::vector<Change> changes_;
  std::thread thread_;
};

}  // namespace tessaro::test
