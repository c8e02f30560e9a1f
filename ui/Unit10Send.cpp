// The main window's way to the Send tool window.
#include <QAction>
#include <QMenu>

#include "ui/Unit10.h"

namespace tessaro {

void TForm10::SetUpSending() {
  sendAction_ = new QAction("Send on the air...", this);
  sendAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
  sendAction_->setShortcutContext(Qt::WindowShortcut);
  sendAction_->setToolTip("Play the sound saved last into the transmitter and key it (Ctrl+T)");
  addAction(sendAction_);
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

SendWindow* TForm10::SendTool() {
  if (!sendWindow_)
    sendWindow_ = new SendWindow(
        *dialogs_, [this] { return madeSound_; }, this);
  return sendWindow_;
}

}  // namespace tessaro
