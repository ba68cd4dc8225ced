#include "platform/qt/qt_application_scope.h"

#include <QApplication>
#include <QGuiApplication>
#include <clocale>

#include "platform/qt/qt_text.h"

namespace qmx {

QtApplicationScope::QtApplicationScope() {
  QCoreApplication* existing = QCoreApplication::instance();
  if (existing == nullptr) {
    if (const char* locale = std::setlocale(LC_ALL, nullptr)) savedLocale_ = locale;
    // The command-line option outranks QT_QPA_PLATFORM, so a setting meant
    // for the window does not send this application to a display.
    own_ = std::make_unique<QApplication>(argc_, argv_.data());
  } else if (qobject_cast<QGuiApplication*>(existing) == nullptr) {
    problem_ = "this process's Qt application object has no graphical part, so no picture can be drawn in it";
    return;
  }
  InstallFontSubstitutions();
}

QtApplicationScope::~QtApplicationScope() {
  if (own_ == nullptr) return;
  own_.reset();
  if (!savedLocale_.empty()) std::setlocale(LC_ALL, savedLocale_.c_str());
}

}  // namespace qmx
