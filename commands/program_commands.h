#pragma once

#include <cstdint>

#include "commands/command_context.h"
#include "commands/run_monitor.h"

namespace qmx {

// The mode radio buttons and the commands of the Program mode group.
class ProgramCommands {
 public:
  ProgramCommands(CommandContext& ctx, RunMonitor& monitor) : ctx_(ctx), monitor_(monitor) {}

  // The radio button's own handler puts the focus on it afterwards.
  void OnSelectMode(std::uint8_t mode);
  void OnFileSelect();
  void OnWrite();
  void OnSetStepTime();
  void OnStart();
  void OnCancelProgram();

 private:
  // Graph frame, step scale and summary, and the waveform once a file has
  // been loaded.
  void RedrawGraph();

  CommandContext& ctx_;
  RunMonitor& monitor_;
};

}  // namespace qmx
