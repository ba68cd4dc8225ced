#include "app/ctest_app.h"

#include <memory>

#include "app/ctest_dlg.h"
#include "display/main_dialog_template.h"

namespace qmx {

bool CtestApp::InitInstance() {
  host_.InitCommonControls();
  host_.SetRegistryKey(kRegistryKey);
  std::unique_ptr<DialogWindow> window = host_.CreateDialog(MainDialogTemplate());
  {
    // The dialog holds the 16384-step arrays; it lives on the heap.
    auto dialog = std::make_unique<CtestDlg>(*window);
    window->DoModal(*dialog);  // the code it ends with is not used
  }
  return false;
}

}  // namespace qmx
