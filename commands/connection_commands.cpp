#include "commands/connection_commands.h"

#include "core/control_ids.h"
#include "core/unit_names.h"

namespace qmx {

void ConnectionCommands::OnSearch() {
  WaitCursor wait(ctx_.window);
  BeginCommand(ctx_);
  std::string message;
  if (!ctx_.device.SearchDevices(message)) ShowFailure(ctx_, message);
  EndCommand(ctx_, ids::kSearch);
}

void ConnectionCommands::OnConnect() {
  WaitCursor wait(ctx_.window);
  BeginCommand(ctx_);
  ToolState& s = ctx_.state;
  std::string message;

  // Each read runs only while the ones before it succeeded; from the status
  // read on, a failure has already closed the connection.
  bool ok = ctx_.device.OpenDevice(message) && ctx_.device.ReadStatus(message) &&
            ctx_.device.ReadOutputMode(message) && ctx_.device.ReadStepTime(message);
  if (!ok) ShowFailure(ctx_, message);

  // A unit that holds a sequence (any status but No data) reports its count.
  if (ok && s.deviceStatus != kStatusNoData) {
    if (!ctx_.device.ReadStepCount(message)) {
      ShowFailure(ctx_, message);
    } else {
      if (!s.dataLoaded) {
        // The unit's own sequence: its voltages are unknown, so the frame,
        // scale and summary are drawn without a waveform.
        ctx_.renderer.DrawGraphBase(ctx_.Canvas());
        ctx_.renderer.DrawStepScale(ctx_.Canvas(), ctx_.PlotLeft(), ctx_.PlotRight());
        ctx_.renderer.DrawSequenceSummary(ctx_.Canvas());
      }
      if (RunInProgress(s.deviceStatus)) monitor_.StartMonitoring();
    }
  }

  RedrawConnection();
  EndCommand(ctx_, ids::kConnect);
}

void ConnectionCommands::OnDisconnect() {
  WaitCursor wait(ctx_.window);
  BeginCommand(ctx_);
  ctx_.device.ResetConnection();
  RedrawConnection();
  EndCommand(ctx_, ids::kDisconnect);
}

void ConnectionCommands::RedrawConnection() {
  ctx_.renderer.DrawStatusBadge(ctx_.Canvas(), ctx_.state.deviceStatus);
  ctx_.renderer.DrawDirectVoltage(ctx_.Canvas());
  ctx_.renderer.DrawRunVoltage(ctx_.Canvas(), ctx_.PlotRight());
  ctx_.window.Invalidate();
}

}  // namespace qmx
