#include "commands/run_monitor.h"

#include "commands/control_enabling.h"
#include "core/control_ids.h"
#include "core/run_progress.h"
#include "core/unit_names.h"
#include "device/result_text.h"

namespace qmx {

void RunMonitor::StartMonitoring() {
  SetProgress(ctx_, 0);
  ctx_.state.pollingActive = true;
  ctx_.window.StartTimer(ids::kMonitorTimer, ids::kMonitorPeriodMs);
}

void RunMonitor::EndMonitoring() {
  ctx_.window.StopTimer(ids::kMonitorTimer);
  ctx_.state.pollingActive = false;
  ctx_.state.currentVoltage = ToolState::kNoVoltage;
}

void RunMonitor::OnTimer(int id) {
  if (id == ids::kMonitorTimer) Tick();
}

void RunMonitor::Tick() {
  ToolState& s = ctx_.state;
  std::string message;
  std::int32_t counter = 0;

  if (!ctx_.device.ReadStatus(message)) {
    // The failed read has reset the connection, which stopped the timer, so
    // no tick can run while the box is open.
    ShowFailure(ctx_, message);
    s.pollingActive = false;
  } else {
    ctx_.renderer.DrawStatusBadge(ctx_.Canvas(), s.deviceStatus);
    ctx_.window.Invalidate();
    if (s.deviceStatus == kStatusReady) s.pollingActive = false;

    const UnitCallResult counterRead = ctx_.device.ReadStepCounterDirect(counter);
    if (counterRead.Failed()) {
      ctx_.device.ResetConnection();
      message = ResultText(counterRead.code);
      if (ctx_.window.IsTimerRunning(ids::kMonitorTimer)) ctx_.window.StopTimer(ids::kMonitorTimer);
      ShowFailure(ctx_, message);
      s.pollingActive = false;
    } else {
      const int progress = RunProgressPercent(counter, s.stepCount);
      if (progress != s.progressPercent) SetProgress(ctx_, progress);
    }
  }

  if (s.pollingActive) {
    // The running step's voltage is known only for steps of a loaded file;
    // any other counter leaves the readout as it was.
    if (counter >= 1 && s.dataLoaded && counter <= s.loadedStepCount) {
      s.currentVoltage = s.stepData[static_cast<std::size_t>(counter - 1)];
      ctx_.renderer.DrawRunVoltage(ctx_.Canvas(), ctx_.renderer.StepToX(static_cast<std::uint32_t>(counter - 1)));
      ctx_.window.Invalidate();
    }
  } else {
    ctx_.window.StopTimer(ids::kMonitorTimer);
    UpdateControlStates(ctx_.window, s, true);
    ctx_.renderer.DrawStatusBadge(ctx_.Canvas(), s.deviceStatus);
    s.currentVoltage = ToolState::kNoVoltage;
    ctx_.renderer.DrawRunVoltage(ctx_.Canvas(), ctx_.PlotRight());
    ctx_.window.Invalidate();
  }
}

}  // namespace qmx
