#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cli/global_options.h"
#include "cli/output.h"

// Starting and following runs.
namespace qmx::cli {

// `start [--wait]`: starts the stored sequence; with `wait`, follows the run
// until the unit is Ready again.
int RunStart(const GlobalOptions& options, Output& output, bool wait);

// `wait`: follows a run already under way until the unit is Ready again.
int RunWait(const GlobalOptions& options, Output& output);

// `run FILE [--mode M] [--steptime MS] [--take-first]`: reads the whole file,
// sets the mode and step time when given, writes the sequence, starts it and
// follows it to the end.
struct RunRequest {
  std::string path;
  std::optional<std::uint8_t> mode;
  std::optional<std::uint32_t> stepTimeMs;
  bool takeFirst = false;
};
int RunSequence(const GlobalOptions& options, Output& output, const RunRequest& request);

}  // namespace qmx::cli
