/*
 * Examines a step file without a unit, or writes one into a unit's step memory. Both commands read
 * the whole file through ReadStepSequence before doing anything else. The check computes figures
 * and treats values out of range as advice, while the write goes through the stricter
 * LoadSequenceForUnit and then hands the unit all values in one call.
 */
#include "cli/step_file_commands.h"

#include "cli/json_values.h"
#include "cli/unit_command.h"
#include "core/limits.h"
#include "input/numeric_text.h"

namespace qmx::cli {

namespace {

CommandError StepFileError(const std::string& path, const std::string& message) {
  return {kExitStepFile, path + ": " + message, {}, std::nullopt};
}

std::string VoltsText(double volts) { return FixedDecimalText(volts, 4) + " V"; }

}  // namespace

CommandError LoadSequenceForUnit(const std::string& path, bool takeFirst, StepSequence& sequence) {
  std::string message;
  if (!ReadStepSequence(path, sequence, message)) return StepFileError(path, message);
  if (sequence.values.empty()) return StepFileError(path, "the file holds no values; nothing was sent");
  // The reader has already limited the values, so taking the first ones needs no cutting here.
  // OverLimit stays true afterwards, which lets the caller still show the warning.
  if (sequence.OverLimit() && !takeFirst) {
    return StepFileError(path, sequence.warning + "\nThe file holds more than " + std::to_string(limits::kMaxSteps) +
                                   " values; nothing was sent (--take-first sends the first " +
                                   std::to_string(limits::kMaxSteps) + ", as the window loads them).");
  }
  return {};
}

// Only a file the reader refuses makes this fail. An empty file, or one with values the unit would
// refuse, is reported and still gives kExitDone, so a script has to look at the figures.
int RunCheck(const GlobalOptions&, Output& output, const std::string& path, std::optional<std::uint32_t> stepTimeMs) {
  StepSequence sequence;
  std::string message;
  if (!ReadStepSequence(path, sequence, message)) return output.Fail(StepFileError(path, message));
  const SequenceFigures f = ComputeFigures(sequence.values, stepTimeMs);

  if (output.Json()) {
    JsonObject object;
    object["ok"] = true;
    object["file"] = path;
    AppendMembers(object, FiguresObject(f));
    object["stepTimeMs"] = stepTimeMs ? JsonObject(*stepTimeMs) : JsonObject(nullptr);
    object["warning"] = sequence.OverLimit() ? JsonObject(sequence.warning) : JsonObject(nullptr);
    output.Object(std::move(object));
  } else {
    std::string text = "file: " + path + "\n";
    text += "steps: " + std::to_string(f.count) + "\n";
    // Without values both figures are still their initial 0.0, which would read like a measured
    // voltage.
    if (f.count > 0) {
      text += "minimum: " + VoltsText(f.minimum) + "\n";
      text += "maximum: " + VoltsText(f.maximum) + "\n";
    }
    text += "refused: " + std::to_string(f.refused) + "\n";
    text += "clipped: " + std::to_string(f.clipped);
    if (f.durationMs) {
      std::string seconds;
      // Three decimals turn milliseconds into seconds: 100 steps of 15 ms make 1500 ms, shown as
      // 1.500 s.
      FixedPointText(*f.durationMs, 3, seconds);
      text += "\nduration: " + seconds + " s";
    }
    output.Line(text);
  }

  // Advice goes with the messages, so that the data stays one value a line.
  if (sequence.OverLimit()) output.Message(sequence.warning);
  if (f.count == 0) output.Message("the file holds no values");
  if (f.refused > 0) {
    output.Message(std::to_string(f.refused) +
                   " value(s) outside -10 V to +10 V: the unit refuses this sequence");
  }
  if (f.clipped > 0) output.Message(std::to_string(f.clipped) + " value(s) outside -11 V to +11 V are drawn clipped");
  return kExitDone;
}

int RunWrite(const GlobalOptions& options, Output& output, const std::string& path, bool takeFirst) {
  StepSequence sequence;
  // Done before RunOnUnit, so a bad file ends the command without the unit being opened.
  if (CommandError error = LoadSequenceForUnit(path, takeFirst, sequence); error.Failed()) return output.Fail(error);
  // An overlong sequence gets this far only with --take-first.
  if (sequence.OverLimit()) output.Message(sequence.warning);
  return RunOnUnit(options, output, [&](UnitSession& session) -> CommandError {
    const auto count = static_cast<std::int32_t>(sequence.values.size());
    // The voltages are not compared with the unit's range beforehand; a refusal by the unit comes
    // back in r.
    if (const UnitCallResult r = session.OpenUnit().WriteStepMemory(sequence.values.data(), count); r.Failed()) {
      return CommandError::Refused(r);
    }
    if (output.Json()) {
      JsonObject object;
      object["ok"] = true;
      object["serial"] = session.Serial();
      object["file"] = path;
      object["steps"] = count;
      output.Object(std::move(object));
    }
    return {};
  });
}

}  // namespace qmx::cli
