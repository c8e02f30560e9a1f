// SPDX-License-Identifier: GPL-3.0-or-later
// The help window: one text box, filled from the help file by the main
// window's Help button. Closing it only hides it.
#pragma once

#include <QWidget>

class QPlainTextEdit;

namespace tessaro {

class TForm1 : public QWidget {
  Q_OBJECT

 public:
  explicit TForm1(QWidget* parent = nullptr);

  QPlainTextEdit* Memo1;  // the help text; editable, never saved
};

}  // namespace tessaro
