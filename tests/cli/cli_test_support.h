#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/cli/cli_process.h"

namespace qmx::test {

// A run of `qmx42r ARGS` against the units given in QMX42R_SIM_UNITS syntax.
inline CliRun Cli(std::vector<std::string> args, const std::string& units) {
  CliRun run;
  run.args = std::move(args);
  run.sim["QMX42R_SIM_UNITS"] = units;
  return run;
}

// The open-by-listing prelude of a command without --serial on one unit.
inline std::vector<std::string> OpenOnlyUnit(int serial) {
  const std::string s = std::to_string(serial);
  return {"QMX42R_GetNumberOfDevices -> 0 count=1", "QMX42R_GetSerialNumber index=0 -> 0 serial=" + s,
          "QMX42R_OpenBySerialNumber serial=" + s + " -> 0 handle=1"};
}

// A call log that is `prefix`, then one or more polls of a run on the unit
// `serial` (status and step counter, the unit open only for them) of which
// only the last reads Ready with `finalCounter`, then the close. Returns an
// empty text when it matches, else what differs.
std::string FollowLogMismatch(const std::vector<std::string>& log, const std::vector<std::string>& prefix,
                              std::int32_t serial, int finalCounter);

// The same run under a comma-decimal locale (de_DE.UTF-8, built beside the
// tests when the machine can).
CliRun WithCommaDecimalLocale(CliRun run);

// `count` lines of "1" .. as a step file text, separated by line ends.
std::string StepFileText(int count);

}  // namespace qmx::test
