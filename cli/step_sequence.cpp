#include "cli/step_sequence.h"

#include <algorithm>
#include <memory>

#include "core/limits.h"
#include "core/tool_state.h"
#include "input/step_file_reader.h"

namespace qmx::cli {

bool ReadStepSequence(const std::string& path, StepSequence& sequence, std::string& message) {
  // The reader fills the tool's state record; it is large, so it lives on
  // the heap for the read.
  const auto state = std::make_unique<ToolState>();
  std::string readerMessage;
  if (!ReadStepFile(path, *state, readerMessage)) {
    message = readerMessage;
    return false;
  }
  const auto count = static_cast<std::size_t>(std::clamp<std::int32_t>(state->stepCount, 0, limits::kMaxSteps));
  sequence.values.assign(state->stepData.begin(), state->stepData.begin() + static_cast<std::ptrdiff_t>(count));
  // After a successful read the only message the reader leaves is its
  // over-limit warning.
  sequence.warning = readerMessage;
  return true;
}

SequenceFigures ComputeFigures(const std::vector<double>& values, std::optional<std::uint32_t> stepTimeMs) {
  SequenceFigures figures;
  figures.count = static_cast<std::int32_t>(values.size());
  if (!values.empty()) {
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    figures.minimum = *low;
    figures.maximum = *high;
  }
  for (const double v : values) {
    if (v < limits::kMinOutputVolts || v > limits::kMaxOutputVolts) ++figures.refused;
    if (v < -limits::kGraphVolts || v > limits::kGraphVolts) ++figures.clipped;
  }
  if (stepTimeMs) figures.durationMs = static_cast<std::int64_t>(*stepTimeMs) * figures.count;
  return figures;
}

}  // namespace qmx::cli
