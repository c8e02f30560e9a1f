// SPDX-License-Identifier: GPL-3.0-or-later
// Signals held back by the calling thread for a while, and threads that
// leave the process's signals to the thread that started them.
#pragma once

#include <signal.h>

#include <initializer_list>

namespace tessaro {

// While one of these lives, the calling thread blocks the given signals
// (every signal when none are given); the old mask comes back at the end of
// the scope. Threads started meanwhile begin with the same signals blocked.
class SignalsBlocked {
 public:
  SignalsBlocked() {
    sigset_t set;
    sigfillset(&set);
    pthread_sigmask(SIG_BLOCK, &set, &old_);
  }
  explicit SignalsBlocked(const sigset_t& set) { pthread_sigmask(SIG_BLOCK, &set, &old_); }
  explicit SignalsBlocked(std::initializer_list<int> signals) : SignalsBlocked(SetOf(signals)) {}
  ~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;

 private:
  static sigset_t SetOf(std::initializer_list<int> signals) {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : signals) sigaddset(&set, sig);
    return set;
  }
  sigset_t old_;
};

// Workers started while one of these lives begin with every signal blocked.
// A signal for the process (Ctrl-C, SIGTERM) then always reaches the
// starting thread, which may hold it back while it does something that
// must not be cut in two; a worker would take it at any moment.
using NewThreadsBlockSignals = SignalsBlocked;

}  // namespace tessaro
