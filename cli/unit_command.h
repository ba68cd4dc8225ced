#pragma once

#include <functional>

#include "cli/command_error.h"
#include "cli/global_options.h"
#include "cli/output.h"
#include "device/unit_session.h"

namespace qmx::cli {

// The frame of every subcommand that works on a unit: bind the library, open
// the unit chosen by --serial (or the only one), run `body`, close the unit
// whatever happened, and report a failure. Returns the exit code.
int RunOnUnit(const GlobalOptions& options, Output& output, const std::function<CommandError(UnitSession&)>& body);

}  // namespace qmx::cli
