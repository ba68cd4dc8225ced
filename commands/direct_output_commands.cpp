#include "commands/direct_output_commands.h"

#include "core/control_ids.h"

namespace qmx {

void DirectOutputCommands::OnOutput() {
  BeginCommand(ctx_);
  std::string message;
  if (!ctx_.device.ApplyDirectVoltage(message)) ShowFailure(ctx_, message);
  // The status is not read and the badge not redrawn: output changes neither.
  ctx_.renderer.DrawDirectVoltage(ctx_.Canvas());
  ctx_.renderer.DrawRunVoltage(ctx_.Canvas(), ctx_.PlotRight());
  ctx_.window.Invalidate();
  EndCommand(ctx_, ids::kOutput);
}

void DirectOutputCommands::OnCancelDirect() {
  BeginCommand(ctx_);
  std::string message;
  // A refused cancel skips the status read: one box per click.
  if (!ctx_.device.CancelOutput(message) || !ctx_.device.ReadStatus(message)) ShowFailure(ctx_, message);
  ctx_.renderer.DrawStatusBadge(ctx_.Canvas(), ctx_.state.deviceStatus);
  ctx_.renderer.DrawDirectVoltage(ctx_.Canvas());
  ctx_.window.Invalidate();
  EndCommand(ctx_, ids::kCancelDirect);
}

}  // namespace qmx
