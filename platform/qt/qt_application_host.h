#pragma once

#include "platform/application_host.h"

namespace qmx {

class QtApplicationHost final : public ApplicationHost {
 public:
  // `about`: the About box the dialogs' system menu entry opens.
  explicit QtApplicationHost(const DialogTemplate* about = nullptr) : about_(about) {}
  void InitCommonControls() override;
  void SetRegistryKey(std::string_view name) override;
  // The tool's dialog: Enter does nothing in it, and its system menu entry
  // opens the About box.
  std::unique_ptr<DialogWindow> CreateDialog(const DialogTemplate& dialog) override;

 private:
  const DialogTemplate* about_;
};

}  // namespace qmx
