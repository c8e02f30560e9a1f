// Tessaro: the main window, the hidden help window, the event loop.
#include <QApplication>
#include <QIcon>

#include "ui/Unit1.h"
#include "ui/Unit10.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // The name only: a display name would be appended to every window caption.
  QApplication::setApplicationName("Tessaro");

  tessaro::TForm10 form10;  // the main window: closing it ends the program
  tessaro::TForm1 form1;    // help, hidden until asked for
  form10.SetHelpWindow(&form1);
  QApplication::setWindowIcon(form10.windowIcon());

  form10.show();
  return app.exec();
}
