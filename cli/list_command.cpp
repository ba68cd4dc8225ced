#include "cli/list_command.h"

#include <string>
#include <vector>

#include "cli/unit_session.h"

namespace qmx::cli {

int RunList(const GlobalOptions&, Output& output) {
  UnitSession session;
  if (CommandError error = session.Bind(); error.Failed()) return output.Fail(error);
  std::vector<std::int32_t> serials;
  if (CommandError error = session.ListSerials(serials); error.Failed()) return output.Fail(error);
  if (output.Json()) {
    JsonObject object;
    object["ok"] = true;
    object["serials"] = serials;
    output.Object(std::move(object));
  } else {
    std::string text;
    for (const std::int32_t serial : serials) text += std::to_string(serial) + "\n";
    if (!text.empty()) {
      text.pop_back();
      output.Line(text);
    }
  }
  return kExitDone;
}

}  // namespace qmx::cli
