#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

// Runs the real `qmx42r` as a child process against the simulated units, as a
// script or an operator at a terminal would, and collects what it shows, how
// it ends and what the units were told (the simulated library's call log).
namespace qmx::test {

struct CliRun {
  std::vector<std::string> args;
  // QMX42R_SIM_* settings for the child; every other QMX42R_SIM_ variable of
  // the test's own environment is removed.
  std::map<std::string, std::string> sim;
  // Further variables (LANG, LC_ALL, LOCPATH, ...); an empty value unsets.
  std::map<std::string, std::string> env;
  // Folder put first on LD_LIBRARY_PATH; the simulated units' by default.
  std::string libraryDir;
  // Standard input, fed from this file (default: /dev/null).
  std::string stdinPath;
  // The program to run instead of the built `qmx42r` (a copy placed elsewhere).
  std::string program;
};

struct CliResult {
  int exitCode = -1;                 // -1 when the child did not exit normally
  int signal = 0;                    // the signal that ended it, if one did
  std::string out;                   // standard output (with a terminal: everything the terminal got)
  std::string err;                   // standard error (empty with a terminal)
  std::vector<std::string> log;      // the call log's lines
  std::chrono::milliseconds elapsed{0};
  // With a terminal: when each piece of output arrived, from the start.
  std::vector<std::pair<std::chrono::milliseconds, std::string>> chunks;
};

// Called with everything read so far (standard output, or the terminal)
// each time more arrives, while the child runs; it may run other processes.
// A non-zero result is a signal sent to the child, once (SIGINT for Ctrl-C,
// SIGKILL for a crash).
using InterruptWhen = std::function<int(const std::string& outputSoFar)>;

// Runs with standard output and standard error on pipes.
CliResult RunCli(const CliRun& run, const InterruptWhen& interruptWhen = {});

// Runs on a pseudo-terminal of `columns` columns (standard output and error
// both go to it).
CliResult RunCliOnTerminal(const CliRun& run, int columns, const InterruptWhen& interruptWhen = {});

// The lines of a text, without their line ends.
std::vector<std::string> SplitLines(const std::string& text);

// A file in a fresh temporary folder that lives as long as the process.
std::string TemporaryFile(const std::string& name, const std::string& content);

}  // namespace qmx::test
