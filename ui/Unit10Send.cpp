// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's way to the Send tool window.
#include <QAction>
#include <QMenu>
#include <QTimer>
#include <cstdio>
#include <cstring>

#include "send/keyedmark.h"
#include "ui/Unit10.h"
#include "ui/texts.h"

namespace tessaro {

void TForm10::SetUpSending() {
  sendAction_ = new QAction("Send on the air...", this);
  sendAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
  sendAction_->setShortcutContext(Qt::WindowShortcut);
  sendAction_->setToolTip("Play the sound saved last into the transmitter and key it (Ctrl+T)");
  addAction(sendAction_);
  // A sending killed while keyed left a note: say so once the window is up.
  QTimer::singleShot(0, this, [this] {
    for (const std::string& m : send::KeyedMarksLeftBehind()) {
      QString text = QString::fromStdString(m);
      if (!text.isEmpty()) text[0] = text[0].toUpper();
      dialogs_->error(WithFullStop(text));
    }
  });
  connect(sendAction_, &QAction::triggered, this, [this] {
    SendWindow* tool = SendTool();
    tool->show();
    tool->raise();
    tool->activateWindow();
  });
}

void TForm10::AddSendEntries(QMenu& menu) {
  menu.addSeparator();
  menu.addAction(sendAction_);
}

void TForm10::GoOffAir(int sig) {
  if (!sendWindow_ || !sendWindow_->Sending()) return;
  sendWindow_->StopAndWait();
  const char* name = sigabbrev_np(sig);
  std::fprintf(stderr, "tessaro: sending stopped (SIG%s)%s\n", name ? name : "?",
               sendWindow_->MayStillBeKeyed() ? ": THE TRANSMITTER MAY STILL BE KEYED"
                                              : "; the transmitter is unkeyed");
  std::fflush(stderr);
}

SendWindow* TForm10::SendTool() {
  if (!sendWindow_) {
    sendWindow_ = new SendWindow(
        *dialogs_, [this] { return madeSound_; }, this);
    // A preset's sideband sets the mirror of the sounds made from here on.
    sendWindow_->FollowSideband([this](bool lower) {
      if (lsbAction_->isChecked() == lower) return;
      lsbAction_->setChecked(lower);
      LsbClick();
    });
  }
  return sendWindow_;
}

}  // namespace tessaro
