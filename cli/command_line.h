#pragma once

#include "cli/command_error.h"

namespace qmx::cli {

// Parses the command line, runs the subcommand and returns the exit code.
// Throws only what the standard library throws when memory runs out.
int RunCommandLine(int argc, char** argv);

// Reports a failure met before or around RunCommandLine (arguments that are
// not text, memory run out) as every other failure is reported: the message
// on standard error and, when the words ask for --json, the object of a
// failure. Returns its exit code.
int ReportFailure(int argc, char** argv, const CommandError& error);

}  // namespace qmx::cli
