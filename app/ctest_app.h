#pragma once

#include "platform/application_host.h"

namespace qmx {

// The application object: runs the main dialog modally and ends the program
// when it is closed.
class CtestApp {
 public:
  static constexpr const char* kRegistryKey = "アプリケーション ウィザードで生成されたローカル アプリケーション";

  explicit CtestApp(ApplicationHost& host) : host_(host) {}

  // Returns false: the program ends when the dialog has been closed.
  bool InitInstance();

 private:
  ApplicationHost& host_;
};

}  // namespace qmx
