#include "commands/program_commands.h"

#include "core/control_ids.h"
#include "commands/step_file_selection.h"

namespace qmx {

void ProgramCommands::RedrawGraph() {
  ctx_.renderer.DrawGraphBase(ctx_.Canvas());
  ctx_.renderer.DrawStepScale(ctx_.Canvas(), ctx_.PlotLeft(), ctx_.PlotRight());
  ctx_.renderer.DrawSequenceSummary(ctx_.Canvas());
  if (ctx_.state.dataLoaded) ctx_.renderer.DrawWaveform(ctx_.Canvas(), ctx_.PlotLeft(), ctx_.PlotRight());
}

void ProgramCommands::OnSelectMode(std::uint8_t mode) {
  BeginCommand(ctx_);
  std::string message;
  if (ctx_.device.ApplyOutputMode(mode, message) && ctx_.device.ReadStatus(message)) {
    // The unit takes a new mode only when it is not running, so a run still
    // being followed is over; left to the next tick, its end would be taken
    // for the new mode's (the voltage of a direct output forgotten, or an
    // earlier value shown as the direct output).
    if (ctx_.state.pollingActive) monitor_.EndMonitoring();
    SetProgress(ctx_, 0);
    RedrawGraph();
  } else {
    ShowFailure(ctx_, message);
  }
  ctx_.renderer.DrawStatusBadge(ctx_.Canvas(), ctx_.state.deviceStatus);
  ctx_.renderer.DrawDirectVoltage(ctx_.Canvas());
  ctx_.renderer.DrawRunVoltage(ctx_.Canvas(), ctx_.PlotRight());
  ctx_.window.Invalidate();
  EndCommand(ctx_, -1);
}

void ProgramCommands::OnFileSelect() {
  WaitCursor wait(ctx_.window);
  BeginCommand(ctx_);
  ToolState& s = ctx_.state;
  std::string message;
  bool selected = false;
  if (!SelectStepFile(ctx_.window, s, selected, message)) {
    ShowFailure(ctx_, message);
  } else if (selected) {
    // A message after a successful read is the over-limit warning.
    if (!message.empty()) ShowFailure(ctx_, message);
    s.dataLoaded = true;
    s.memoryWritten = false;
    s.loadedStepCount = s.stepCount;
    ctx_.window.SetReadOnly(ids::kFilePath, false);
    SetProgress(ctx_, 0);

    BuildWaveformColumns(ctx_.geometry.plotRect, s.stepData.data(), s.stepCount, ctx_.columns);
    ctx_.renderer.DrawLoadedSequence(ctx_.Canvas(), s.deviceStatus);
    ctx_.window.Invalidate();
  }
  EndCommand(ctx_, ids::kFileSelect);
}

void ProgramCommands::OnWrite() {
  BeginCommand(ctx_);
  std::string message;
  if (ctx_.device.WriteStepData(message) && ctx_.device.ReadStatus(message)) {
    ctx_.state.memoryWritten = true;
    ctx_.window.SetReadOnly(ids::kFilePath, true);
    SetProgress(ctx_, 0);
  } else {
    ShowFailure(ctx_, message);
  }
  ClearReadoutsIfDisconnected(ctx_);
  ctx_.renderer.DrawStatusBadge(ctx_.Canvas(), ctx_.state.deviceStatus);
  ctx_.window.Invalidate();
  EndCommand(ctx_, ids::kWrite);
}

void ProgramCommands::OnSetStepTime() {
  BeginCommand(ctx_);
  std::string message;
  if (ctx_.device.ApplyStepTime(message) && ctx_.device.ReadStatus(message)) {
    SetProgress(ctx_, 0);
    RedrawGraph();
  } else {
    ShowFailure(ctx_, message);
  }
  ClearReadoutsIfDisconnected(ctx_);
  ctx_.renderer.DrawStatusBadge(ctx_.Canvas(), ctx_.state.deviceStatus);
  ctx_.window.Invalidate();
  EndCommand(ctx_, ids::kSetStepTime);
}

void ProgramCommands::OnStart() {
  BeginCommand(ctx_);
  std::string message;
  if (ctx_.device.StartSequence(message) && ctx_.device.ReadStatus(message)) {
    monitor_.StartMonitoring();
    if (!ctx_.state.dataLoaded) {
      // Without a loaded file the voltages of the unit's sequence are
      // unknown: whatever an earlier cancel or direct output left in the
      // running-step readout is not this run's, and the ticks will not
      // replace it.
      ctx_.state.currentVoltage = ToolState::kNoVoltage;
      ctx_.renderer.DrawRunVoltage(ctx_.Canvas(), ctx_.PlotRight());
    }
  } else {
    ShowFailure(ctx_, message);
  }
  ClearReadoutsIfDisconnected(ctx_);
  ctx_.renderer.DrawStatusBadge(ctx_.Canvas(), ctx_.state.deviceStatus);
  ctx_.window.Invalidate();
  EndCommand(ctx_, ids::kStart);
}

void ProgramCommands::OnCancelProgram() {
  BeginCommand(ctx_);
  std::string message;
  if (!ctx_.device.CancelOutput(message)) {
    // The failure has already stopped polling through the reset.
    ShowFailure(ctx_, message);
  } else {
    ctx_.window.StopTimer(ids::kMonitorTimer);
    ctx_.state.pollingActive = false;
    if (!ctx_.device.ReadStatus(message)) ShowFailure(ctx_, message);
  }
  ctx_.renderer.DrawStatusBadge(ctx_.Canvas(), ctx_.state.deviceStatus);
  ctx_.renderer.DrawRunVoltage(ctx_.Canvas(), ctx_.PlotRight());
  ctx_.window.Invalidate();
  EndCommand(ctx_, ids::kCancelProgram);
}

}  // namespace qmx
