// SPDX-License-Identifier: GPL-3.0-or-later
// Tessaro: the main window, the hidden help window, the event loop.
#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QIcon>
#include <QTimer>
#include <cstdio>
#include <string_view>

#include "ui/Unit1.h"
#include "ui/Unit10.h"
#include "ui/signals.h"

namespace {

constexpr const char* Description = "Turns a picture into a sound that paints it on a waterfall.";

// Qt's own options that take a value: that value is not ours to read.
bool QtOptionWithValue(std::string_view a) {
  for (const std::string_view o :
       {"-platform", "-platformpluginpath", "-platformtheme", "-plugin", "-display", "-geometry",
        "-qwindowgeometry", "-qwindowicon", "-qwindowtitle", "-style", "-stylesheet", "-session",
        "-name", "-title", "-qmljsdebugger"})
    if (a == o) return true;
  return false;
}

// --help and --version are answered before the window system is started,
// so they work without a display. The exit code, or -1 when the window is
// wanted.
int AnswerWithoutWindow(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--") break;  // picture names from here on
    if (QtOptionWithValue(a)) {
      ++i;
    } else if (a == "-h" || a == "--help" || a == "-?" || a == "--help-all") {
      std::printf(
          "Usage: tessaro [options] [picture]\n%s\n\n"
          "Options:\n"
          "  -h, --help     Displays help on commandline options.\n"
          "  -v, --version  Displays version information.\n"
          "Qt's own options (such as -platform offscreen, -style fusion) are\n"
          "accepted too.\n\n"
          "Arguments:\n"
          "  picture        A picture to open at start-up.\n",
          Description);
      return 0;
    } else if (a == "-v" || a == "--version") {
      std::printf("Tessaro %s\n", TESSARO_VERSION);
      return 0;
    }
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (const int answered = AnswerWithoutWindow(argc, argv); answered >= 0) return answered;
  QApplication app(argc, argv);
  // The name only: a display name would be appended to every window caption.
  QApplication::setApplicationName("Tessaro");
  QApplication::setApplicationVersion(TESSARO_VERSION);
  // Lets the desktop match the window to its menu entry and icon.
  QApplication::setDesktopFileName("org.tessaro.tessaro");

  QCommandLineParser parser;
  parser.setApplicationDescription(Description);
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

  // Owned by the window; a sending stops, unkeyed, before anything else.
  new tessaro::EndOnSignals(&form10, [&form10](int sig) { form10.GoOffAir(sig); });

  form10.show();
  // Opened from the event loop: an error box it shows must not run before
  // the loop does, or a window closed meanwhile (by a signal) would leave
  // the program running with no window.
  if (!picture.isEmpty())
    QTimer::singleShot(0, &form10, [&form10, picture] { form10.OpenPicture(picture); });
  return app.exec();
}
