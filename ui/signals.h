// SPDX-License-Identifier: GPL-3.0-or-later
// SIGTERM and SIGHUP end the window as its close box does, so its working
// files, lock file and private folder go with it. The handler only writes
// the signal's number into a socket pair; the event loop reads it.
#pragma once

#include <QObject>

class QSocketNotifier;
class QWidget;

namespace tessaro {

class EndOnSignals : public QObject {
  Q_OBJECT

 public:
  // Closes `window` on SIGTERM or SIGHUP, then ends the event loops with
  // 128 + the signal's number. One at a time.
  explicit EndOnSignals(QWidget* window);
  ~EndOnSignals() override;

 private:
  void Arrived();

  QWidget* window_;
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace tessaro
