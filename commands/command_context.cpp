/*
 * Locks the controls before a command and recomputes them after it, so that the final enabling
 * follows whatever state the command left behind.
 */
#include "commands/command_context.h"

#include "commands/control_enabling.h"
#include "core/control_ids.h"

namespace qmx {

void BeginCommand(CommandContext& ctx) { UpdateControlStates(ctx.window, ctx.state, false); }

void ShowFailure(const CommandContext& ctx, const std::string& message) {
  ctx.window.ShowMessage(message, ctx.state.messageCaption, MessageIcon::kNone);
}

void EndCommand(CommandContext& ctx, int focusId) {
  UpdateControlStates(ctx.window, ctx.state, true);
  // A negative id, as the mode selection passes, leaves the focus alone; the states are applied
  // first so the clicked control can be enabled again by now.
  if (focusId >= 0) ctx.window.SetFocus(focusId);
}

void ClearReadoutsIfDisconnected(CommandContext& ctx) {
  if (ctx.state.connected) return;
  ctx.renderer.DrawDirectVoltage(ctx.Canvas());
  ctx.renderer.DrawRunVoltage(ctx.Canvas(), ctx.PlotRight());
}

void SetProgress(CommandContext& ctx, int percent) {
  ctx.state.progressPercent = percent;
  ctx.window.SetProgressPos(ids::kProgress, percent);
}

}  // namespace qmx
