#pragma once

#include <chrono>
#include <csignal>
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
  // Folder put first on the library search path (LD_LIBRARY_PATH, or PATH
  // on Windows); the simulated units' by default.
  std::string libraryDir;
  // Standard input, fed from this file (default: nothing).
  std::string stdinPath;
  // The program to run instead of the built `qmx42r` (a copy placed elsewhere).
  std::string program;
  // POSIX: the program starts with a Ctrl-C already pressed (SIGINT blocked
  // and pending across the exec), which reaches it when it lets SIGINT in.
  bool ctrlCBeforeItStarts = false;
};

// What an `InterruptWhen` may send: Ctrl-C, or a kill the program cannot
// catch. On Windows Ctrl-C reaches the program as the console's Ctrl+Break
// (the one console event that can be aimed at one process group), which the
// program handles as Ctrl-C; the kill is TerminateProcess.
#ifdef _WIN32
inline constexpr int kCtrlC = 2;
inline constexpr int kKill = 9;
#else
inline constexpr int kCtrlC = SIGINT;
inline constexpr int kKill = SIGKILL;
// Ctrl-C now and again every tenth of a second until the program ends: an
// operator who presses it again because the first seems to do nothing.
inline constexpr int kCtrlCAgainAndAgain = -SIGINT;
#endif

struct CliResult {
  int exitCode = -1;                 // -1 when the child did not exit normally
  int signal = 0;                    // the signal that ended it, if one did (kKill when killed)
  std::string out;                   // standard output (with a terminal: everything the terminal got)
  std::string err;                   // standard error (empty with a terminal)
  std::vector<std::string> log;      // the call log's lines
  std::chrono::milliseconds elapsed{0};
  // With a terminal: when each piece of output arrived, from the start.
  std::vector<std::pair<std::chrono::milliseconds, std::string>> chunks;
};

// Called with everything read so far (standard output, or the terminal)
// each time more arrives, while the child runs; it may run other processes.
// A non-zero result is sent to the child, once (kCtrlC, or kKill for a
// crash).
using InterruptWhen = std::function<int(const std::string& outputSoFar)>;

// Runs with standard output and standard error on pipes.
CliResult RunCli(const CliRun& run, const InterruptWhen& interruptWhen = {});

#ifndef _WIN32
// Runs on a pseudo-terminal of `columns` columns (standard output and error
// both go to it).
CliResult RunCliOnTerminal(const CliRun& run, int columns, const InterruptWhen& interruptWhen = {});
#endif

// The lines of a text, without their line ends.
std::vector<std::string> SplitLines(const std::string& text);

// A file in a fresh temporary folder that lives as long as the process;
// `name` is UTF-8.
std::string TemporaryFile(const std::string& name, const std::string& content);

}  // namespace qmx::test
