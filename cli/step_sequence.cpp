/*
 * Reads a step file into a StepSequence and computes the figures that the check reports. On a
 * refused file the caller's sequence is left as it was.
 */
#include "cli/step_sequence.h"

#include <algorithm>
#include <utility>

#include "core/limits.h"
#include "input/step_file_reader.h"

namespace qmx::cli {

bool ReadStepSequence(const std::string& path, StepSequence& sequence, std::string& message) {
  StepFileContents contents = ReadStepFile(path);
  if (!contents.ok) {
    message = std::move(contents.error);
    return false;
  }
  sequence.values = std::move(contents.values);
  sequence.warning = std::move(contents.warning);
  return true;
}

SequenceFigures ComputeFigures(const std::vector<double>& values, std::optional<std::uint32_t> stepTimeMs) {
  SequenceFigures figures;
  figures.count = static_cast<std::int32_t>(values.size());
  if (!values.empty()) {
    // On an empty range both iterators would be the end and must not be dereferenced, hence the
    // test above.
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    figures.minimum = *low;
    figures.maximum = *high;
  }
  for (const double v : values) {
    // The limits themselves are allowed: 10.0 counts nowhere, 10.5 only as refused, 12.0 as both.
    if (v < limits::kMinOutputVolts || v > limits::kMaxOutputVolts) ++figures.refused;
    if (v < -limits::kGraphVolts || v > limits::kGraphVolts) ++figures.clipped;
  }
  // Widened before multiplying: 16384 steps of 300000 ms make 4915200000, too much for 32 bits.
  if (stepTimeMs) figures.durationMs = static_cast<std::int64_t>(*stepTimeMs) * figures.count;
  return figures;
}

}  // namespace qmx::cli
