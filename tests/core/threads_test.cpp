// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/threads.h"

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

namespace tessaro {
namespace {

bool Blocked(int sig) {
  sigset_t mask;
  pthread_sigmask(SIG_SETMASK, nullptr, &mask);
  return sigismember(&mask, sig) == 1;
}

// Threads started under the guard take no process signal; the starter gets
// its own mask back.
TEST(Threads, StartedWithSignalsBlocked) {
  const bool before = Blocked(SIGTERM);
  bool inWorker[3] = {};
  {
    const SignalsBlocked quiet;
    std::thread([&] {
      inWorker[0] = Blocked(SIGINT);
      inWorker[1] = Blocked(SIGTERM);
      inWorker[2] = Blocked(SIGHUP);
    }).join();
  }
  EXPECT_TRUE(inWorker[0] && inWorker[1] && inWorker[2]);
  EXPECT_EQ(Blocked(SIGTERM), before);
}

}  // namespace
}  // namespace tessaro
