/*
 * Reads a unit's state within one opening and prints it as a JSON object or as lines of text.
 * RunStatus has ReadReport fill a UnitReport and calls Show only when every read succeeded, so a
 * partial report is never printed. The two forms differ on missing values: JSON keeps the key with
 * null, while the text drops the steps line and writes "(unknown)" for a missing name.
 */
#include "cli/status_command.h"

#include <optional>
#include <string>

#include "cli/option_values.h"
#include "cli/unit_command.h"
#include "core/unit_names.h"

namespace qmx::cli {

namespace {

// An empty steps means the unit was not asked for its count, which is different from a count of 0.
struct UnitReport {
  std::int32_t serial = 0;
  std::int32_t status = -1;
  std::int32_t mode = -1;
  std::int32_t stepTimeMs = 0;
  std::optional<std::int32_t> steps;
  std::int32_t counter = 0;
};

// "1 Ready", "7 (unknown)".
std::string NumberAndName(std::int32_t value, const char* name) {
  return std::to_string(value) + " " + (name != nullptr ? name : "(unknown)");
}

// Stops at the first call that fails. The status has to be read first, because it decides whether
// the step count is asked for at all.
CommandError ReadReport(const Unit& unit, UnitReport& report) {
  std::uint8_t status = 0;
  // The call needs somewhere to put this second value, but the report does not carry it.
  std::uint8_t detail = 0;
  if (const UnitCallResult r = unit.GetStatus(status, detail); r.Failed()) return CommandError::Refused(r);
  report.status = status;
  if (const UnitCallResult r = ReadModeAndStepTime(unit, report.mode, report.stepTimeMs); r.Failed()) {
    return CommandError::Refused(r);
  }
  // As in the window, only a unit that holds a sequence is asked its count.
  if (report.status != kStatusNoData) {
    // Read into a local first, so that report.steps is set only after the call succeeded.
    std::int32_t steps = 0;
    if (const UnitCallResult r = unit.GetStepCount(steps); r.Failed()) return CommandError::Refused(r);
    report.steps = steps;
  }
  return CommandError::FromUnit(unit.ReadStepCounter(report.counter));
}

void Show(const UnitReport& r, Output& output) {
  if (output.Json()) {
    JsonObject object;
    object["ok"] = true;
    object["serial"] = r.serial;
    object["status"] = r.status;
    // The name lookup gives null for a number it has no name for; the test keeps that null pointer
    // from being turned into a JSON string.
    object["statusName"] = StatusName(r.status) != nullptr ? JsonObject(StatusName(r.status)) : JsonObject(nullptr);
    object["mode"] = r.mode;
    object["modeName"] = ModeName(r.mode) != nullptr ? JsonObject(ModeName(r.mode)) : JsonObject(nullptr);
    object["modeKeyword"] = ModeKeyword(r.mode) != nullptr ? JsonObject(ModeKeyword(r.mode)) : JsonObject(nullptr);
    object["stepTimeMs"] = r.stepTimeMs;
    object["steps"] = r.steps ? JsonObject(*r.steps) : JsonObject(nullptr);
    object["counter"] = r.counter;
    output.Object(std::move(object));
    return;
  }
  std::string text = "serial: " + std::to_string(r.serial) + "\n";
  text += "status: " + NumberAndName(r.status, StatusName(r.status)) + "\n";
  text += "mode: " + NumberAndName(r.mode, ModeName(r.mode)) + "\n";
  text += "step time: " + std::to_string(r.stepTimeMs) + " ms\n";
  if (r.steps) text += "steps: " + std::to_string(*r.steps) + "\n";
  text += "counter: " + std::to_string(r.counter);
  output.Line(text);
}

}  // namespace

int RunStatus(const GlobalOptions& options, Output& output) {
  return RunOnUnit(options, output, [&](UnitSession& session) {
    UnitReport report;
    report.serial = session.Serial();
    CommandError error = ReadReport(session.OpenUnit(), report);
    if (!error.Failed()) Show(report, output);
    return error;
  });
}

}  // namespace qmx::cli
