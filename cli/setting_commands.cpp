/*
 * Each command here sends one setting to the unit and, with --json, reports it. The command builds
 * the JSON fields from the value asked for, and SendOne makes the call inside RunOnUnit, which
 * opens and closes the unit. The reported value is therefore the requested one, not one read back.
 */
#include "cli/setting_commands.h"

#include <utility>

#include "cli/option_values.h"
#include "cli/unit_command.h"
#include "core/unit_names.h"

namespace qmx::cli {

namespace {

// One call on the unit; on success, with --json, an object with the serial
// and `fields`.
int SendOne(const GlobalOptions& options, Output& output, const std::function<UnitCallResult(const Unit&)>& send,
            JsonObject fields) {
  return RunOnUnit(options, output, [&](UnitSession& session) -> CommandError {
    // A refusal leaves before the JSON is built, so "ok": true is printed only after the unit has
    // taken the setting.
    if (const UnitCallResult r = send(session.OpenUnit()); r.Failed()) return CommandError::Refused(r);
    if (output.Json()) {
      JsonObject object;
      object["ok"] = true;
      object["serial"] = session.Serial();
      AppendMembers(object, fields);
      output.Object(std::move(object));
    }
    return {};
  });
}

}  // namespace

int RunMode(const GlobalOptions& options, Output& output, std::uint8_t mode) {
  JsonObject fields;
  fields["mode"] = mode;
  fields["modeName"] = ModeName(mode);
  fields["modeKeyword"] = ModeKeyword(mode);
  return SendOne(options, output, [mode](const Unit& u) { return u.SetOutputMode(mode); },
                 std::move(fields));
}

int RunDirectOutput(const GlobalOptions& options, Output& output, double volts) {
  JsonObject fields;
  fields["volts"] = volts;
  return SendOne(options, output, [volts](const Unit& u) { return u.DirectOutput(volts); },
                 std::move(fields));
}

int RunCancel(const GlobalOptions& options, Output& output) {
  // A cancel has no value to report; with the empty object the JSON answer holds just ok and
  // serial.
  return SendOne(options, output, [](const Unit& u) { return u.Cancel(); }, JsonObject::object());
}

int RunStepTime(const GlobalOptions& options, Output& output, std::uint32_t ms) {
  JsonObject fields;
  fields["stepTimeMs"] = ms;
  return SendOne(options, output, [ms](const Unit& u) { return u.SetStepTime(ms); },
                 std::move(fields));
}

}  // namespace qmx::cli
