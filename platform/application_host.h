#pragma once

#include <memory>
#include <string_view>

#include "platform/dialog_template.h"
#include "platform/dialog_window.h"

namespace qmx {

// What the application object asks of the platform at program start.
class ApplicationHost {
 public:
  virtual ~ApplicationHost() = default;
  // Makes the common control classes (up-down, progress bar, tooltip) usable.
  virtual void InitCommonControls() = 0;
  // Names the application's settings key. The tool stores nothing under it.
  virtual void SetRegistryKey(std::string_view name) = 0;
  // Builds a dialog window from its template. The window exists, with its
  // controls, until DoModal returns.
  virtual std::unique_ptr<DialogWindow> CreateDialog(const DialogTemplate& dialog) = 0;
};

}  // namespace qmx
