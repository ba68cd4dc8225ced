#pragma once

#include "commands/command_context.h"
#include "commands/run_monitor.h"

namespace qmx {

// "Search", "Connect" and "Disconnect" of the Device group.
class ConnectionCommands {
 public:
  ConnectionCommands(CommandContext& ctx, RunMonitor& monitor) : ctx_(ctx), monitor_(monitor) {}

  void OnSearch();
  void OnConnect();
  void OnDisconnect();

 private:
  // Badge, both readouts and an invalidation: the picture of the connection.
  void RedrawConnection();

  CommandContext& ctx_;
  RunMonitor& monitor_;
};

}  // namespace qmx
