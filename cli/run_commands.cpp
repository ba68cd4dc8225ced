/*
 * Starts runs and follows them on a unit. The three commands hand RunOnUnit a function that works
 * on the session and returns a CommandError. Those that follow a run first fill a RunPlan, then
 * call FollowToTheEnd, which leaves the polling to FollowRun. An interrupt noticed before the
 * start ends the command with nothing started; one noticed while following makes FollowRun try to
 * cancel the run.
 */
#include "cli/run_commands.h"

#include "cli/interrupt.h"
#include "cli/json_values.h"
#include "cli/run_follower.h"
#include "cli/step_file_commands.h"
#include "cli/unit_command.h"

namespace qmx::cli {

namespace {

// Mode, step time and step count of the stored sequence, for the progress.
CommandError ReadRunPlan(const Unit& unit, RunPlan& plan) {
  // Both values are needed later: MillisecondsLeft uses them to tell whether the step time paces
  // the run.
  if (const UnitCallResult r = ReadModeAndStepTime(unit, plan.mode, plan.stepTimeMs); r.Failed()) {
    return CommandError::Refused(r);
  }
  return CommandError::FromUnit(unit.GetStepCount(plan.steps));
}

// Follows the run and, with --json, ends with the last reading.
CommandError FollowToTheEnd(UnitSession& session, const RunPlan& plan, Output& output) {
  RunReading last;
  CommandError error = FollowRun(session, plan, output, last);
  // `last` is used after a success alone, since FollowRun can fail before it has taken a reading.
  // In text mode the progress already shown is the result.
  if (!error.Failed() && output.Json()) {
    JsonObject object;
    object["ok"] = true;
    object["serial"] = session.Serial();
    object["event"] = "done";
    AppendMembers(object, ReadingObject(last));
    output.Object(std::move(object));
  }
  return error;
}

CommandError StartUnit(const Unit& unit) { return CommandError::FromUnit(unit.Start()); }

// Nothing runs yet: Ctrl-C ends the command without a cancel.
CommandError InterruptedBeforeStart() {
  return {kExitInterrupted, "interrupted before the start: nothing was started", {}, std::nullopt};
}

}  // namespace

int RunStart(const GlobalOptions& options, Output& output, bool wait) {
  // Without `wait` nothing here checks Interrupted(), so interrupts are caught just for a run that
  // is followed.
  if (wait) CatchInterrupts();
  return RunOnUnit(options, output, [&](UnitSession& session) -> CommandError {
    const Unit& unit = session.OpenUnit();
    if (!wait) {
      CommandError error = StartUnit(unit);
      // In text mode a plain start that succeeds prints nothing here.
      if (!error.Failed() && output.Json()) {
        JsonObject object;
        object["ok"] = true;
        object["serial"] = session.Serial();
        output.Object(std::move(object));
      }
      return error;
    }
    RunPlan plan;
    // Read before the start, so that a failed read leaves the sequence unstarted.
    if (CommandError error = ReadRunPlan(unit, plan); error.Failed()) return error;
    // The last check before the start; a later interrupt is seen at the top of FollowRun's loop.
    if (Interrupted()) return InterruptedBeforeStart();
    if (CommandError error = StartUnit(unit); error.Failed()) return error;
    return FollowToTheEnd(session, plan, output);
  });
}

int RunWait(const GlobalOptions& options, Output& output) {
  // An interrupt while following cancels the run, even though this command did not start it.
  CatchInterrupts();
  return RunOnUnit(options, output, [&](UnitSession& session) -> CommandError {
    RunPlan plan;
    // plan.sequence is not set here, so the progress shows no voltages.
    if (CommandError error = ReadRunPlan(session.OpenUnit(), plan); error.Failed()) return error;
    return FollowToTheEnd(session, plan, output);
  });
}

int RunSequence(const GlobalOptions& options, Output& output, const RunRequest& request) {
  StepSequence sequence;
  // The file is loaded before the unit is opened, so a refused file leaves the unit untouched.
  if (CommandError error = LoadSequenceForUnit(request.path, request.takeFirst, sequence); error.Failed()) {
    return output.Fail(error);
  }
  // Going over the limit is reported but does not stop the run.
  if (sequence.OverLimit()) output.Message(sequence.warning);
  CatchInterrupts();
  return RunOnUnit(options, output, [&](UnitSession& session) -> CommandError {
    // Ctrl-C before anything was set leaves the unit as it was.
    if (Interrupted()) return InterruptedBeforeStart();
    const Unit& unit = session.OpenUnit();
    RunPlan plan;
    // A borrowed pointer: `sequence` has to outlive the following of the run, which reads voltages
    // through it.
    plan.sequence = &sequence.values;
    plan.steps = static_cast<std::int32_t>(sequence.values.size());

    // A refusal in this or a later step ends the command before the start. Settings made up to
    // then stay in the unit, as nothing here puts them back.
    if (request.mode) {
      if (const UnitCallResult r = unit.SetOutputMode(*request.mode); r.Failed()) return CommandError::Refused(r);
    }
    if (request.stepTimeMs) {
      if (const UnitCallResult r = unit.SetStepTime(*request.stepTimeMs); r.Failed()) return CommandError::Refused(r);
    }
    if (const UnitCallResult r = unit.WriteStepMemory(sequence.values.data(), plan.steps); r.Failed()) {
      return CommandError::Refused(r);
    }
    // What was not set here is read back, for the progress.
    if (!request.mode || !request.stepTimeMs) {
      if (const UnitCallResult r = ReadModeAndStepTime(unit, plan.mode, plan.stepTimeMs); r.Failed()) {
        return CommandError::Refused(r);
      }
    }
    // Given values go in after the read-back, which fills both fields. With a mode alone given,
    // the step time comes from the unit and the mode from the request.
    if (request.mode) plan.mode = *request.mode;
    if (request.stepTimeMs) plan.stepTimeMs = static_cast<std::int32_t>(*request.stepTimeMs);

    // The unit already holds the new sequence here, but an interrupt can still prevent the start.
    if (Interrupted()) return InterruptedBeforeStart();
    if (CommandError error = StartUnit(unit); error.Failed()) return error;
    return FollowToTheEnd(session, plan, output);
  });
}

}  // namespace qmx::cli
