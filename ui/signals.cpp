// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/signals.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QWidget>
#include <csignal>

#include "core/threads.h"

namespace tessaro {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU};
int gPair[2] = {-1, -1};  // [0] written by the handler, [1] read by the loop

void OnSignal(int sig) {
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(sig);
  // A full pipe means a signal is already on its way: nothing is lost.
  [[maybe_unused]] const ssize_t n = ::write(gPair[0], &byte, 1);
  errno = saved;
}

// Stops as the signal's own action would, our handler back once continued.
void StopLikeDefault(int sig) {
  struct sigaction defaults {};
  struct sigaction ours {};
  defaults.sa_handler = SIG_DFL;
  sigemptyset(&defaults.sa_mask);
  sigaction(sig, &defaults, &ours);
  raise(sig);
  sigaction(sig, &ours, nullptr);
}

}  // namespace

bool StopsTheProcess(int sig) {
  return sig == SIGTSTP || sig == SIGTTIN || sig == SIGTTOU;
}

EndOnSignals::EndOnSignals(QWidget* window, std::function<void(int)> offAir)
    : QObject(window), suspend(StopLikeDefault), window_(window), offAir_(std::move(offAir)) {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, gPair) != 0) return;
  notifier_ = new QSocketNotifier(gPair[1], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &EndOnSignals::Arrived);
  sigset_t none;
  sigemptyset(&none);
  HandleUnlessIgnored(kSignals, OnSignal, none);
}

EndOnSignals::~EndOnSignals() {
  if (!notifier_) return;
  for (int sig : kSignals) {
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == OnSignal) std::signal(sig, SIG_DFL);
  }
  ::close(gPair[0]);
  ::close(gPair[1]);
  gPair[0] = gPair[1] = -1;
}

void EndOnSignals::Arrived() {
  unsigned char sig = 0;
  if (::read(gPair[1], &sig, 1) != 1) return;
  // Off the air before the process stops or ends.
  if (offAir_) offAir_(sig);
  if (StopsTheProcess(sig)) {
    if (suspend) suspend(sig);
    return;
  }
  notifier_->setEnabled(false);
  // Out of any dialog first (a modal loop ends, its caller goes on as if
  // it was cancelled), then closed as the close box closes it.
  QCoreApplication::exit(128 + sig);
  window_->close();
}

}  // namespace tessaro
