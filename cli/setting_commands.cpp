#include "cli/setting_commands.h"

#include <utility>

#include "cli/option_values.h"
#include "cli/unit_command.h"
#include "core/unit_names.h"

namespace qmx::cli {

namespace {

// One call on the unit; on success, with --json, an object with the serial
// and `fields`.
int SendOne(const GlobalOptions& options, Output& output, const char* call,
            const std::function<std::int32_t(const Unit&)>& send, JsonObject fields) {
  return RunOnUnit(options, output, [&](UnitSession& session) -> CommandError {
    if (const std::int32_t code = send(session.OpenUnit()); code != 0) return CommandError::Refused(call, code);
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
  return SendOne(options, output, "QMX42R_SetOutputMode", [mode](const Unit& u) { return u.SetOutputMode(mode); },
                 std::move(fields));
}

int RunDirectOutput(const GlobalOptions& options, Output& output, double volts) {
  JsonObject fields;
  fields["volts"] = volts;
  return SendOne(options, output, "QMX42R_DirectOutput", [volts](const Unit& u) { return u.DirectOutput(volts); },
                 std::move(fields));
}

int RunCancel(const GlobalOptions& options, Output& output) {
  return SendOne(options, output, "QMX42R_Cancel", [](const Unit& u) { return u.Cancel(); }, JsonObject::object());
}

int RunStepTime(const GlobalOptions& options, Output& output, std::uint32_t ms) {
  JsonObject fields;
  fields["stepTimeMs"] = ms;
  return SendOne(options, output, "QMX42R_SetStepTime", [ms](const Unit& u) { return u.SetStepTime(ms); },
                 std::move(fields));
}

}  // namespace qmx::cli
