#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qmx::cli {

// A step file read whole with the tool's reader, before anything is sent to
// a unit.
struct StepSequence {
  std::vector<double> values;  // at most 16384, the reader's limit
  std::string warning;         // the reader's over-limit warning: the file holds more values than these
  bool OverLimit() const { return !warning.empty(); }
};

// False when the reader refuses the file; `message` is then the reader's own
// text.
bool ReadStepSequence(const std::string& path, StepSequence& sequence, std::string& message);

// What `check` reports about a sequence.
struct SequenceFigures {
  std::int32_t count = 0;
  double minimum = 0.0;                  // meaningful when count > 0
  double maximum = 0.0;
  std::int32_t refused = 0;              // outside what the unit takes (-10 V to +10 V): it refuses the write
  std::int32_t clipped = 0;              // outside the graph's scale (-11 V to +11 V): drawn clipped
  std::optional<std::int64_t> durationMs; // a run's length at the given step time
};

SequenceFigures ComputeFigures(const std::vector<double>& values, std::optional<std::uint32_t> stepTimeMs);

}  // namespace qmx::cli
