#pragma once

#include <QApplication>

#include "platform/qt/qt_text.h"
#include "tests/support/qt_test_platform.h"

namespace qmx::test {

// One application object for the Qt tests of this executable, made on first
// use and kept for the life of the process (Qt wants it to outlive every
// font and widget).
inline void EnsureQtApplication() {
  if (QCoreApplication::instance() != nullptr) return;
  UseTestQtPlatform();
  static int argc = 1;
  static char name[] = "test_graph";
  static char* argv[] = {name, nullptr};
  static QApplication* application = new QApplication(argc, argv);
  (void)application;
  InstallFontSubstitutions();
}

}  // namespace qmx::test
