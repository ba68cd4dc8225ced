#pragma once

#include <cstdint>
#include <optional>

namespace qmx::cli {

// The options every subcommand takes.
struct GlobalOptions {
  std::optional<std::int32_t> serial;  // --serial: the unit to work on
  bool json = false;                   // --json: JSON objects on standard output
  bool quiet = false;                  // --quiet: no progress while following a run
};

}  // namespace qmx::cli
