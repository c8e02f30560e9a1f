// SPDX-License-Identifier: GPL-3.0-or-later
// The program ended by SIGTERM, SIGHUP, SIGINT or SIGQUIT leaves nothing behind: not the
// working files and lock file of the window that holds the working
// directory, nor the private folder of a second window there. The real
// program is started; every wait is bounded.
#include <signal.h>

#include <cstring>

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScopeGuard>

#include "core/worklock.h"
#include "ui_support.h"

namespace tessaro::testing {
namespace {

QStringList Everything(const QString& dir, const QString& filter = "*") {
  return QDir(dir).entryList({filter}, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                             QDir::Name);
}

// Waits up to 60 s for `ready`, running the event loop meanwhile.
bool WaitFor(const std::function<bool()>& ready) {
  QElapsedTimer clock;
  clock.start();
  while (!ready()) {
    if (clock.elapsed() > 60000) return false;
    Wait(50);
  }
  return true;
}

class Signals : public ::testing::TestWithParam<int> {};

TEST_P(Signals, EndTheWindowsLeavingNothingBehind) {
  QTemporaryDir work, temp;
  WritePicture(QDir(work.path()).filePath("pic.png"), 64, 48,
               [](int x, int) { return Grey(x < 32 ? 20 : 230); });
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("TMPDIR", temp.path());
  env.insert("QT_QPA_PLATFORM", "offscreen");
  QProcess windows[2];
  const auto stop = qScopeGuard([&] {
    for (QProcess& w : windows) {
      w.kill();
      w.waitForFinished(10000);
    }
  });
  for (QProcess& w : windows) {
    w.setProcessEnvironment(env);
    w.setWorkingDirectory(work.path());
    w.setProcessChannelMode(QProcess::MergedChannels);
    w.start(TESSARO_BIN_DIR "/tessaro", {"pic.png"});
    ASSERT_TRUE(w.waitForStarted(60000));
    // The first one holds the directory before the second starts.
    ASSERT_TRUE(WaitFor([&] {
      return QFile::exists(QDir(work.path()).filePath("tmpwfrxr.bmp")) &&
             QFile::exists(QDir(work.path()).filePath(WorkLockName));
    }));
  }
  // The second works in a private folder, its grey picture in it.
  ASSERT_TRUE(WaitFor([&] {
    const QStringList own = Everything(temp.path(), "tessaro*");
    return own.size() == 1 && QFile::exists(temp.path() + "/" + own[0] + "/tmpwfrxr.bmp");
  })) << Everything(temp.path()).join(" ").toStdString();

  for (QProcess& w : windows) {
    // A window that has ended already has no process id: kill(0) would
    // signal the whole process group, the test runner's included.
    ASSERT_GT(w.processId(), 0) << w.readAll().toStdString();
    ::kill(static_cast<pid_t>(w.processId()), GetParam());
    const bool ended = w.waitForFinished(60000);
    if (!ended) w.kill();
    EXPECT_TRUE(ended) << GetParam();
    EXPECT_EQ(w.exitCode(), 128 + GetParam()) << w.readAll().toStdString();
  }
  EXPECT_EQ(Everything(work.path()), QStringList{"pic.png"});
  EXPECT_EQ(Everything(temp.path(), "tessaro*"), QStringList{});
}

INSTANTIATE_TEST_SUITE_P(EndingSignals, Signals,
                         ::testing::Values(SIGTERM, SIGHUP, SIGINT, SIGQUIT), [](const auto& info) {
                           return std::string("SIG") + sigabbrev_np(info.param);
                         });

}  // namespace
}  // namespace tessaro::testing
