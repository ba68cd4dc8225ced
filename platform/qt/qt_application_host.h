#pragma once

#include "platform/application_host.h"

namespace qmx {

class QtApplicationHost final : public ApplicationHost {
 public:
  explicit QtApplicationHost(const DialogTemplate* about = nullptr) : about_(about) {}
  void InitCommonControls() override;
  void SetRegistryKey(std::string_view name) override;
  std::unique_ptr<DialogWindow> CreateDialog(const DialogTemplate& dialog) override;

 private:
  const DialogTemplate* about_;
};

}  // namespace qmx
