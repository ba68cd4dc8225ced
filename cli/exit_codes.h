#pragma once

// What `qmx42r` exits with, so that a script can tell outcomes apart.
namespace qmx::cli {

enum ExitCode : int {
  kExitDone = 0,
  kExitRefused = 1,       // the unit or the device library refused a call (its result code and text)
  kExitUsage = 2,         // a usage error or a refused entry
  kExitStepFile = 3,      // an invalid or unreadable step file
  kExitLibrary = 4,       // the device library, the driver library or the plot module is missing or incomplete
  kExitOutputFile = 5,    // the picture of `plot` could not be written
  kExitListen = 6,        // serve: a port could not be opened
  kExitInternal = 70,     // the program itself failed: memory ran out, or an error it did not expect
  kExitInterrupted = 130, // Ctrl-C while following a run (after the run was cancelled)
};

// The table shown at the end of `--help`.
inline constexpr const char* kExitCodeHelp =
    "Exit codes:\n"
    "  0    done\n"
    "  1    the unit or the device library refused (its result code and message are shown)\n"
    "  2    usage error or refused entry (voltage, step time, mode, unit selection)\n"
    "  3    invalid or unreadable step file\n"
    "  4    the device library or the driver library (or, for plot, the plot module) is missing or incomplete\n"
    "  5    plot: the picture could not be written\n"
    "  6    serve: a port could not be opened (in use, or an address not of this machine)\n"
    "  70   the program itself failed (out of memory, or an error it did not expect)\n"
    "  130  interrupted by Ctrl-C while following a run (the run was cancelled first)\n";

}  // namespace qmx::cli
