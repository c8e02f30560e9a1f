// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/Unit1.h"

#include "ui/widgets.h"

#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace tessaro {

TForm1::TForm1(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName("Form1");
  setWindowTitle("  Tessaro       Help  -  Ajuda");
  setFont(WindowFont());
  // An open help window does not keep the program running.
  setAttribute(Qt::WA_QuitOnClose, false);

  Memo1 = new QPlainTextEdit(this);
  Memo1->setObjectName("Memo1");
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  Memo1->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  Memo1->setPlainText("Memo1");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(Memo1);

  // Opens almost over the main window; the text box is 538 x 344.
  move(139, 110);
  resize(538, 344);
}

}  // namespace tessaro
