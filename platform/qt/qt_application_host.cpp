#include "platform/qt/qt_application_host.h"

#include <QCoreApplication>

#include "platform/qt/qt_dialog_window.h"
#include "platform/qt/qt_text.h"

namespace qmx {

void QtApplicationHost::InitCommonControls() { InstallFontSubstitutions(); }

void QtApplicationHost::SetRegistryKey(std::string_view name) {
  // Settings would live under this name; the tool never writes any.
  QCoreApplication::setOrganizationName(ToQString(name));
}

std::unique_ptr<DialogWindow> QtApplicationHost::CreateDialog(const DialogTemplate& dialog) {
  return std::make_unique<QtDialogWindow>(dialog, about_);
}

}  // namespace qmx
