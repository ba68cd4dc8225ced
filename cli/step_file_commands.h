#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cli/command_error.h"
#include "cli/global_options.h"
#include "cli/output.h"
#include "cli/step_sequence.h"

namespace qmx::cli {

// Reads a step file whole before anything is sent, so that a unit never gets
// part of a sequence: an unreadable or invalid file (the reader's message),
// one without values, and one with more values than the unit holds are
// refused (exit 3). With `takeFirst` a longer file gives its first 16384
// values, as the window loads it.
CommandError LoadSequenceForUnit(const std::string& path, bool takeFirst, StepSequence& sequence);

// `check FILE [--steptime MS]`: what the file holds, without a unit.
int RunCheck(const GlobalOptions& options, Output& output, const std::string& path,
             std::optional<std::uint32_t> stepTimeMs);

// `write FILE [--take-first]`: the whole sequence into the unit's step memory.
int RunWrite(const GlobalOptions& options, Output& output, const std::string& path, bool takeFirst);

}  // namespace qmx::cli
