#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "tests/cli/cli_process.h"

// What the runners of each system share (cli_process.cpp).
namespace qmx::test::detail {

// How long a child may take before the test gives up on it.
inline constexpr auto kChildTimeout = std::chrono::seconds(60);

// A new call log's path in the test process's own temporary folder.
std::string NewLogPath();

// The call log's lines; the file is removed.
std::vector<std::string> ReadLog(const std::string& path);

// The child's environment as NAME=VALUE entries: the test's own without any
// QMX42R_SIM_ setting, with the run's settings, the call log, the library
// folder first on the library search path, and the run's other variables.
std::vector<std::string> ChildEnvironment(const CliRun& run, const std::string& logPath);

// The program the run starts.
std::string ProgramOf(const CliRun& run);

}  // namespace qmx::test::detail
