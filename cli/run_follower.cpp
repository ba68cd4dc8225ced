#include "cli/run_follower.h"

#include <chrono>
#include <optional>

#include "cli/interrupt.h"
#include "cli/json_values.h"
#include "cli/terminal.h"
#include "core/control_ids.h"
#include "core/unit_names.h"

namespace qmx::cli {

namespace {

using Clock = std::chrono::steady_clock;

std::int64_t MsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

// Shows the readings the way the output asks for.
class ProgressView {
 public:
  explicit ProgressView(Output& output)
      : output_(output), terminal_(!output.Json() && !output.Quiet() && IsTerminal(output.DataStream())) {}

  void Show(const RunReading& reading, bool changed, bool final) {
    if (output_.Quiet()) return;
    if (output_.Json()) {
      if (changed) {
        JsonObject event;
        event["event"] = "progress";
        AppendMembers(event, ReadingObject(reading));
        output_.Object(std::move(event));
      }
      return;
    }
    if (!terminal_) {
      if (changed) output_.Line(ProgressPlainLine(reading));
      return;
    }
    // A terminal gets at most ten pictures a second, and always the last.
    const Clock::time_point now = Clock::now();
    if (!final && drawn_ && MsBetween(lastDraw_, now) < ids::kMonitorPeriodMs) return;
    drawn_ = true;
    lastDraw_ = now;
    output_.RedrawLine(ProgressBarLine(reading, TerminalColumns(output_.DataStream(), 80)), final);
  }

  // Leaves the bar as it was drawn last, before a message.
  void Interrupted() {
    if (terminal_) output_.EndRedrawnLine();
  }

 private:
  Output& output_;
  bool terminal_;
  bool drawn_ = false;
  Clock::time_point lastDraw_{};
};

}  // namespace

CommandError CancelAfterInterrupt(const Unit& unit) {
  if (const std::int32_t code = unit.Cancel(); code != 0) {
    CommandError error = CommandError::Refused("QMX42R_Cancel", code);
    error.message = "interrupted, and the unit refused to cancel the run: " + error.message;
    return error;
  }
  return {kExitInterrupted, "interrupted: the run was cancelled (output 0 V)", {}, std::nullopt};
}

CommandError FollowRun(const Unit& unit, const RunPlan& plan, Output& output, RunReading& last) {
  ProgressView view(output);
  std::optional<RunReading> previous;
  Clock::time_point counterSince = Clock::now();

  while (true) {
    if (Interrupted()) {
      view.Interrupted();
      return CancelAfterInterrupt(unit);
    }
    std::uint8_t status = 0;
    std::uint8_t detail = 0;
    if (const std::int32_t code = unit.GetStatus(status, detail); code != 0) {
      view.Interrupted();
      return CommandError::Refused("QMX42R_GetStatus", code);
    }
    // The counter is read on every poll, the last one included, as the
    // window's monitor does.
    std::int32_t counter = 0;
    if (const std::int32_t code = unit.ReadStepCounter(counter); code != 0) {
      view.Interrupted();
      return CommandError::Refused("QMX42R_ReadStepCounter", code);
    }

    const Clock::time_point now = Clock::now();
    if (!previous || previous->counter != counter) counterSince = now;

    RunReading reading;
    reading.status = status;
    reading.counter = counter;
    reading.steps = plan.steps;
    reading.mode = plan.mode;
    reading.stepTimeMs = plan.stepTimeMs;
    reading.msInStep = MsBetween(counterSince, now);
    // The step's voltage is known only for a sequence this command wrote,
    // and only for a counter inside it.
    if (plan.sequence != nullptr && counter >= 1 && static_cast<std::size_t>(counter) <= plan.sequence->size()) {
      reading.volts = (*plan.sequence)[static_cast<std::size_t>(counter - 1)];
    }

    const bool changed = !previous || previous->status != reading.status || previous->counter != reading.counter;
    const bool done = reading.status != kStatusWaiting && reading.status != kStatusRunning;
    view.Show(reading, changed, done);
    previous = reading;
    last = reading;
    if (done) return {};
    SleepUnlessInterrupted(ids::kMonitorPeriodMs);
  }
}

}  // namespace qmx::cli
