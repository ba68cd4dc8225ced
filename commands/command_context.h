#pragma once

#include <string>

#include "core/tool_state.h"
#include "commands/device_operations.h"
#include "display/graph_geometry.h"
#include "display/graph_renderer.h"
#include "display/waveform_columns.h"
#include "platform/dialog_window.h"
#include "platform/surface.h"

namespace qmx {

// What the command handlers and the run monitor work on: the main dialog's
// state, window, device operations and pictures.
struct CommandContext {
  DialogWindow& window;
  ToolState& state;
  DeviceOperations& device;
  const GraphGeometry& geometry;
  WaveformColumns& columns;
  const GraphRenderer& renderer;
  Surface* surface = nullptr;  // set once start-up has created it

  Surface& Canvas() const { return *surface; }
  int PlotLeft() const { return geometry.plotRect.left; }
  int PlotRight() const { return geometry.plotRect.right; }
};

// The frame every command shares: controls off while it runs, one message box
// per failure, controls back from the new state and the focus on the clicked
// control at the end.
void BeginCommand(CommandContext& ctx);
void ShowFailure(const CommandContext& ctx, const std::string& message);
void EndCommand(CommandContext& ctx, int focusId);

// After a refused call has closed the connection, the readouts stand for no
// voltage any more: blanks them where the command would otherwise leave them.
void ClearReadoutsIfDisconnected(CommandContext& ctx);

// Moves the progress bar and remembers its position.
void SetProgress(CommandContext& ctx, int percent);

}  // namespace qmx
