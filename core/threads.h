// SPDX-License-Identifier: GPL-3.0-or-later
// Threads that leave the process's signals to the thread that started them.
#pragma once

#include <signal.h>

namespace tessaro {

// While one of these lives, the calling thread blocks every signal, so the
// threads it starts then begin with them all blocked; the old mask comes
// back at the end of the scope. A signal for the process (Ctrl-C, SIGTERM)
// then always reaches the starting thread, which may hold it back while it
// does something that must not be cut in two; a worker would take it
// at any moment.
class NewThreadsBlockSignals {
 public:
  NewThreadsBlockSignals() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old_);
  }
  ~NewThreadsBlockSignals() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
  NewThreadsBlockSignals(const NewThreadsBlockSignals&) = delete;
  NewThreadsBlockSignals& operator=(const NewThreadsBlockSignals&) = delete;

 private:
  sigset_t old_;
};

}  // namespace tessaro
