#include "cli/unit_command.h"

#include "device/result_text.h"

namespace qmx::cli {

int RunOnUnit(const GlobalOptions& options, Output& output, const std::function<CommandError(UnitSession&)>& body) {
  UnitSession session;
  if (CommandError error = session.Bind(); error.Failed()) return output.Fail(error);
  if (CommandError error = session.Open(options.serial); error.Failed()) return output.Fail(error);
  const CommandError error = body(session);
  // The unit is closed before the failure is reported, as the window closes
  // it before its message box; a close that fails after a failure adds
  // nothing the operator can act on.
  const std::int32_t closeCode = session.Close();
  if (error.Failed()) return output.Fail(error);
  if (closeCode != 0) {
    // What was asked was done; only releasing the unit failed.
    output.Message("warning: " + FailureText(CommandError::Refused("QMX42R_Close", closeCode)));
  }
  return kExitDone;
}

}  // namespace qmx::cli
