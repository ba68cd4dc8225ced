#pragma once

#include "commands/command_context.h"

namespace qmx {

// "Output" and "Cancel" of the Direct mode group.
class DirectOutputCommands {
 public:
  explicit DirectOutputCommands(CommandContext& ctx) : ctx_(ctx) {}

  void OnOutput();
  void OnCancelDirect();

 private:
  CommandContext& ctx_;
};

}  // namespace qmx
