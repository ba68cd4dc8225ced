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
  std::uint8_t mode = 0;
  if (const std::int32_t code = unit.GetOutputMode(mode); code != 0) {
    return CommandError::Refused("QMX42R_GetOutputMode", code);
  }
  plan.mode = mode;
  if (const std::int32_t code = unit.GetStepTime(plan.stepTimeMs); code != 0) {
    return CommandError::Refused("QMX42R_GetStepTime", code);
  }
  if (const std::int32_t code = unit.GetStepCount(plan.steps); code != 0) {
    return CommandError::Refused("QMX42R_GetStepCount", code);
  }
  return {};
}

// Follows the run and, with --json, ends with the last reading.
CommandError FollowToTheEnd(UnitSession& session, const RunPlan& plan, Output& output) {
  RunReading last;
  CommandError error = FollowRun(session.OpenUnit(), plan, output, last);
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

CommandError StartUnit(const Unit& unit) {
  if (const std::int32_t code = unit.Start(); code != 0) return CommandError::Refused("QMX42R_Start", code);
  return {};
}

// Nothing runs yet: Ctrl-C ends the command without a cancel.
CommandError InterruptedBeforeStart() {
  return {kExitInterrupted, "interrupted before the start: nothing was started", {}, std::nullopt};
}

}  // namespace

int RunStart(const GlobalOptions& options, Output& output, bool wait) {
  if (wait) CatchInterrupts();
  return RunOnUnit(options, output, [&](UnitSession& session) -> CommandError {
    const Unit& unit = session.OpenUnit();
    if (!wait) {
      CommandError error = StartUnit(unit);
      if (!error.Failed() && output.Json()) {
        JsonObject object;
        object["ok"] = true;
        object["serial"] = session.Serial();
        output.Object(std::move(object));
      }
      return error;
    }
    RunPlan plan;
    if (CommandError error = ReadRunPlan(unit, plan); error.Failed()) return error;
    if (Interrupted()) return InterruptedBeforeStart();
    if (CommandError error = StartUnit(unit); error.Failed()) return error;
    return FollowToTheEnd(session, plan, output);
  });
}

int RunWait(const GlobalOptions& options, Output& output) {
  CatchInterrupts();
  return RunOnUnit(options, output, [&](UnitSession& session) -> CommandError {
    RunPlan plan;
    if (CommandError error = ReadRunPlan(session.OpenUnit(), plan); error.Failed()) return error;
    return FollowToTheEnd(session, plan, output);
  });
}

int RunSequence(const GlobalOptions& options, Output& output, const RunRequest& request) {
  StepSequence sequence;
  if (CommandError error = LoadSequenceForUnit(request.path, request.takeFirst, sequence); error.Failed()) {
    return output.Fail(error);
  }
  if (sequence.OverLimit()) output.Message(sequence.warning);
  CatchInterrupts();
  return RunOnUnit(options, output, [&](UnitSession& session) -> CommandError {
    const Unit& unit = session.OpenUnit();
    RunPlan plan;
    plan.sequence = &sequence.values;
    plan.steps = static_cast<std::int32_t>(sequence.values.size());

    if (request.mode) {
      if (const std::int32_t code = unit.SetOutputMode(*request.mode); code != 0) {
        return CommandError::Refused("QMX42R_SetOutputMode", code);
      }
    }
    if (request.stepTimeMs) {
      if (const std::int32_t code = unit.SetStepTime(*request.stepTimeMs); code != 0) {
        return CommandError::Refused("QMX42R_SetStepTime", code);
      }
    }
    if (const std::int32_t code = unit.WriteStepMemory(sequence.values.data(), plan.steps); code != 0) {
      return CommandError::Refused("QMX42R_WriteStepMemory", code);
    }
    // What was not set here is read back, for the progress.
    if (request.mode) {
      plan.mode = *request.mode;
    } else {
      std::uint8_t mode = 0;
      if (const std::int32_t code = unit.GetOutputMode(mode); code != 0) {
        return CommandError::Refused("QMX42R_GetOutputMode", code);
      }
      plan.mode = mode;
    }
    if (request.stepTimeMs) {
      plan.stepTimeMs = static_cast<std::int32_t>(*request.stepTimeMs);
    } else if (const std::int32_t code = unit.GetStepTime(plan.stepTimeMs); code != 0) {
      return CommandError::Refused("QMX42R_GetStepTime", code);
    }

    if (Interrupted()) return InterruptedBeforeStart();
    if (CommandError error = StartUnit(unit); error.Failed()) return error;
    return FollowToTheEnd(session, plan, output);
  });
}

}  // namespace qmx::cli
