#pragma once

#include <cstdint>

#include "cli/global_options.h"
#include "cli/output.h"

// The subcommands that send one setting to the unit. Their values were
// checked before the library was loaded, so a refused entry sends nothing.
namespace qmx::cli {

// `mode MODE`: the output mode.
int RunMode(const GlobalOptions& options, Output& output, std::uint8_t mode);
// `output VOLTS`: direct output at once.
int RunDirectOutput(const GlobalOptions& options, Output& output, double volts);
// `cancel`: the unit's cancel (0 V, a run ended).
int RunCancel(const GlobalOptions& options, Output& output);
// `steptime MS`: the step time.
int RunStepTime(const GlobalOptions& options, Output& output, std::uint32_t ms);

}  // namespace qmx::cli
