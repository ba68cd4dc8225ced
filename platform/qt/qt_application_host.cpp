#include "platform/qt/qt_application_host.h"

#include <QCoreApplication>

#include "platform/qt/qt_dialog_window.h"
#include "platform/qt/qt_text.h"

namespace qmx {

// Qt's widgets need no registration; what the tool's dialogs need before
// they are built is their faces, which may have to be substituted.
void QtApplicationHost::InitCommonControls() { InstallFontSubstitutions(); }

void QtApplicationHost::SetRegistryKey(std::string_view name) {
  // Settings would live under this name; the tool never writes any.
  QCoreApplication::setOrganizationName(ToQString(name));
}

std::unique_ptr<DialogWindow> QtApplicationHost::CreateDialog(const DialogTemplate& dialog) {
  QtDialogOptions options;
  options.about = about_;
  options.swallowEnter = true;
  return std::make_unique<QtDialogWindow>(dialog, std::move(options));
}

}  // namespace qmx
