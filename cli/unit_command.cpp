#include "cli/unit_command.h"


namespace qmx::cli {

int RunOnUnit(const GlobalOptions& options, Output& output, const std::function<CommandError(UnitSession&)>& body) {
  UnitSession session;
  if (const SessionError error = session.Open(options.serial); error.Failed()) {
    return output.Fail(CommandError::FromSession(error));
  }
  const CommandError error = body(session);
  // The unit is closed before the failure is reported, as the window closes
  // it before its message box; a close that fails after a failure adds
  // nothing the operator can act on.
  const UnitCallResult closed = session.Close();
  if (error.Failed()) return output.Fail(error);
  if (closed.Failed()) {
    // What was asked was done; only releasing the unit failed.
    output.Message("warning: " + FailureText(CommandError::Refused(closed)));
  }
  return kExitDone;
}

}  // namespace qmx::cli
