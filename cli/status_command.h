#pragma once

#include "cli/global_options.h"
#include "cli/output.h"

namespace qmx::cli {

// `status`: the unit's status, output mode, step time, stored step count
// (when it holds a sequence) and step counter.
int RunStatus(const GlobalOptions& options, Output& output);

}  // namespace qmx::cli
