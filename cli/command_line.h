#pragma once

namespace qmx::cli {

// Parses the command line, runs the subcommand and returns the exit code.
// Throws only what the standard library throws when memory runs out.
int RunCommandLine(int argc, char** argv);

}  // namespace qmx::cli
