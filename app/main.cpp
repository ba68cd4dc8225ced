#include <QApplication>
#include <QIcon>

#include "app/about_dialog_template.h"
#include "app/application_icon.h"
#include "app/ctest_app.h"
#include "platform/qt/font_configuration_warm_up.h"
#include "platform/qt/qt_application_host.h"

int main(int argc, char** argv) {
  // Goes on while the window system connection is made; the window's first
  // text needs it.
  qmx::FontConfigurationWarmUp fonts;
  QApplication application(argc, argv);
  fonts.Wait();
  // Every window of the tool shows the application icon.
  QApplication::setWindowIcon(QIcon(QString::fromUtf8(qmx::kApplicationIconResource)));
  qmx::QtApplicationHost host(&qmx::AboutDialogTemplate());
  qmx::CtestApp app(host);
  app.InitInstance();
  return 0;
}
