#pragma once

#include "cli/global_options.h"
#include "cli/output.h"

namespace qmx::cli {

// `list`: the serial numbers of the attached units, one a line. Opens no unit.
int RunList(const GlobalOptions& options, Output& output);

}  // namespace qmx::cli
