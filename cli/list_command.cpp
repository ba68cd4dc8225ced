/*
 * Asks a unit session for the attached serial numbers and writes them as one JSON object or as
 * lines of text.
 */
#include "cli/list_command.h"

#include <string>
#include <vector>

#include "device/unit_session.h"

namespace qmx::cli {

int RunList(const GlobalOptions&, Output& output) {
  UnitSession session;
  std::vector<std::int32_t> serials;
  if (const SessionError error = session.ListSerials(serials); error.Failed()) {
    return output.Fail(CommandError::FromSession(error));
  }
  if (output.Json()) {
    JsonObject object;
    object["ok"] = true;
    object["serials"] = serials;
    output.Object(std::move(object));
  } else {
    std::string text;
    for (const std::int32_t serial : serials) text += std::to_string(serial) + "\n";
    // Serials 12 and 15 become "12\n15", without the last line break. With no unit attached
    // nothing is written here, while JSON still gets its object.
    if (!text.empty()) {
      text.pop_back();
      output.Line(text);
    }
  }
  return kExitDone;
}

}  // namespace qmx::cli
