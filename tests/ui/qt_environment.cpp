// SPDX-License-Identifier: GPL-3.0-or-later
// One QApplication for the whole test program, on the offscreen platform
// unless another one is asked for.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <memory>

namespace {

class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The user's own settings stay out of the tests, and the tests' out of
    // the user's; every window starts as one started by hand.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings_.path());
    qunsetenv("TESSARO_LAUNCHED_IN");
    qunsetenv("TESSARO_HELP_FILE");
    app_ = std::make_unique<QApplication>(argc_, argv_);
    QApplication::setApplicationName("Tessaro");
  }
  void TearDown() override { app_.reset(); }

 private:
  int argc_ = 1;
  char name_[9] = "ui_tests";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
  QTemporaryDir settings_;
};

[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace
