// SPDX-License-Identifier: GPL-3.0-or-later
// Signals held back by the calling thread for a while, and threads that
// leave the process's signals to the thread that started them.
#pragma once

#include <signal.h>

#include <initializer_list>
#include <span>

namespace tessaro {

inline sigset_t SignalSet(std::span<const int> which) {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : which) sigaddset(&set, sig);
  return set;
}

// While one of these lives, the calling thread blocks the given signals
// (every signal when none are given); the old mask comes back at the end of
// the scope. Threads started meanwhile begin with the same signals blocked:
// workers started under one that blocks everything leave a signal for the
// process (Ctrl-C, SIGTERM) to the starting thread, which may hold it back
// while it does something that must not be cut in two; a worker would take
// it at any moment.
class SignalsBlocked {
 public:
  SignalsBlocked() {
    sigset_t set;
    sigfillset(&set);
    pthread_sigmask(SIG_BLOCK, &set, &old_);
  }
  explicit SignalsBlocked(const sigset_t& set) { pthread_sigmask(SIG_BLOCK, &set, &old_); }
  explicit SignalsBlocked(std::initializer_list<int> which)
      : SignalsBlocked(SignalSet({which.begin(), which.size()})) {}
  ~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;

 private:
  sigset_t old_;
};

// Installs `handler` for each of `which` unless it is ignored: a signal
// ignored by whoever started us (nohup, a background job's SIGINT) stays
// ignored. `mask` is blocked while the handler runs. When `old` is given it
// receives the actions found, one per signal, to put back later.
inline void HandleUnlessIgnored(std::span<const int> which, void (*handler)(int),
                                const sigset_t& mask, int flags = SA_RESTART,
                                struct sigaction* old = nullptr) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_mask = mask;
  action.sa_flags = flags;
  for (size_t i = 0; i < which.size(); ++i) {
    struct sigaction found {};
    if (sigaction(which[i], nullptr, &found) != 0) continue;
    if (old) old[i] = found;
    if (found.sa_handler == SIG_IGN) continue;
    sigaction(which[i], &action, nullptr);
  }
}

}  // namespace tessaro
