// SPDX-License-Identifier: GPL-3.0-or-later
// Every signal a terminal or a desktop sends: SIGTERM, SIGHUP, SIGINT and
// SIGQUIT end the window as its close box does, so its working files, lock
// file and private folder go with it, and a sending with them, unkeyed.
// SIGTSTP, SIGTTIN and SIGTTOU take the transmitter off the air before the
// process stops. The handler only writes the signal's number into a socket
// pair; the event loop reads it.
#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;
class QWidget;

namespace tessaro {

class EndOnSignals : public QObject {
  Q_OBJECT

 public:
  // Runs `offAir` with the signal's number first (it stops a sending and
  // returns once the transmitter is unkeyed), then closes `window` and ends
  // the event loops with 128 + the signal's number, or stops the process as
  // the signal would have. One at a time.
  explicit EndOnSignals(QWidget* window, std::function<void(int)> offAir = {});
  ~EndOnSignals() override;

  // How the process stops: the signal raised again with its own action,
  // returning once the process is continued. Tests replace it.
  std::function<void(int)> suspend;

 private:
  void Arrived();

  QWidget* window_;
  std::function<void(int)> offAir_;
  QSocketNotifier* notifier_ = nullptr;
};

// The signals EndOnSignals handles, and whether one stops the process
// rather than ending it.
bool StopsTheProcess(int sig);

}  // namespace tessaro
