// Tessaro: the main window, the hidden help window, the event loop.
#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QIcon>
#include <cstdio>

#include "ui/Unit1.h"
#include "ui/Unit10.h"
#include "ui/signals.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // The name only: a display name would be appended to every window caption.
  QApplication::setApplicationName("Tessaro");
  QApplication::setApplicationVersion(TESSARO_VERSION);
  // Lets the desktop match the window to its menu entry and icon.
  QApplication::setDesktopFileName("org.tessaro.tessaro");

  QCommandLineParser parser;
  parser.setApplicationDescription("Turns a picture into a sound that paints it on a waterfall.");
  parser.addHelpOption();
  parser.addVersionOption();
  parser.addPositionalArgument("picture", "A picture to open at start-up.", "[picture]");
  parser.process(app);
  const QStringList pictures = parser.positionalArguments();
  if (pictures.size() > 1) {
    std::fputs("tessaro: only one picture can be opened at a time\n", stderr);
    return 2;
  }
  // Made absolute now: the window works in its own folder.
  const QString picture =
      pictures.isEmpty() ? QString() : QFileInfo(pictures[0]).absoluteFilePath();

  tessaro::TForm10 form10;  // the main window: closing it ends the program
  tessaro::TForm1 form1;    // help, hidden until asked for
  form10.SetHelpWindow(&form1);
  QApplication::setWindowIcon(form10.windowIcon());

  new tessaro::EndOnSignals(&form10);  // owned by the window

  form10.show();
  if (!picture.isEmpty()) form10.OpenPicture(picture);
  return app.exec();
}
