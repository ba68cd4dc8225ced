#include "cli/run_follower.h"

#include <chrono>
#include <optional>
#include <string>

#include "cli/interrupt.h"
#include "cli/json_values.h"
#include "cli/terminal.h"
#include "core/control_ids.h"
#include "core/unit_names.h"
#include "device/run_poll.h"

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

namespace {

// How long Ctrl-C waits for a unit that another program holds before it
// gives up on cancelling the run.
constexpr auto kCancelWaitsFor = std::chrono::milliseconds(1000);

std::string UnitName(const UnitSession& session) { return "unit " + std::to_string(session.Serial()); }

}  // namespace

CommandError CancelAfterInterrupt(UnitSession& session) {
  const UnitCallResult opened = session.Reopen(kCancelWaitsFor);
  if (opened.code == kResultCannotOpen) {
    return {kExitRefused, "interrupted, but " + UnitName(session) + " is open in another program: the run was not cancelled",
            {}, std::nullopt};
  }
  if (opened.Failed()) {
    CommandError error = CommandError::Refused(opened);
    error.message = "interrupted, and " + UnitName(session) + " could not be opened to cancel the run: " + error.message;
    return error;
  }
  if (const UnitCallResult cancelled = session.OpenUnit().Cancel(); cancelled.Failed()) {
    CommandError error = CommandError::Refused(cancelled);
    error.message = "interrupted, and the unit refused to cancel the run: " + error.message;
    return error;
  }
  return {kExitInterrupted, "interrupted: the run was cancelled (output 0 V)", {}, std::nullopt};
}

CommandError FollowRun(UnitSession& session, const RunPlan& plan, Output& output, RunReading& last) {
  ProgressView view(output);
  std::optional<RunReading> previous;
  Clock::time_point counterSince = Clock::now();
  bool toldTaken = false;

  while (true) {
    if (Interrupted()) {
      view.Interrupted();
      return CancelAfterInterrupt(session);
    }
    // The unit is held only while it is read, so that other programs (a
    // status from another terminal, the window) can open it between polls.
    if (const UnitCallResult opened = session.Reopen(); opened.code == kResultCannotOpen) {
      if (!toldTaken) {
        view.Interrupted();
        output.Message(UnitName(session) + " is open in another program; the run is followed again once it is free");
        toldTaken = true;
      }
      SleepUnlessInterrupted(ids::kMonitorPeriodMs);
      continue;
    } else if (opened.Failed()) {
      view.Interrupted();
      CommandError error = CommandError::Refused(opened);
      error.message = UnitName(session) + ": " + error.message;
      return error;
    }

    // The counter is read on every poll, the last one included, as the
    // window's monitor does.
    const RunPoll poll = PollRun(session.OpenUnit());
    if (poll.Failed()) {
      view.Interrupted();
      return CommandError::Refused(poll.result);
    }
    const std::int32_t status = poll.status;
    const std::int32_t counter = poll.counter;

    // Let go of the unit before anything is shown, so that whoever reacts to
    // the progress finds it free. At the run's end the command closes it.
    const bool done = poll.RunOver();
    if (!done) {
      if (const UnitCallResult closed = session.Close(); closed.Failed()) {
        view.Interrupted();
        return CommandError::Refused(closed);
      }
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
    view.Show(reading, changed, done);
    previous = reading;
    last = reading;
    if (done) return {};
    SleepUnlessInterrupted(ids::kMonitorPeriodMs);
  }
}

}  // namespace qmx::cli
