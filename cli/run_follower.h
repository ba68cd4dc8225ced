#pragma once

#include <cstdint>
#include <vector>

#include "cli/command_error.h"
#include "cli/output.h"
#include "cli/progress_line.h"
#include "device/unit.h"

namespace qmx::cli {

// What is known of a run before following it.
struct RunPlan {
  std::int32_t mode = -1;
  std::int32_t stepTimeMs = 0;
  std::int32_t steps = 0;
  const std::vector<double>* sequence = nullptr;  // the written values, when this command wrote them
};

// Follows a run until the unit is neither Waiting nor Running, reading its
// status and step counter every 100 ms as the window's monitor does, and
// shows the progress: a line redrawn in place on a terminal, one plain line
// per change elsewhere, one JSON object per change with --json, nothing
// with --quiet. `last` receives the last reading. After CatchInterrupts,
// Ctrl-C cancels the run on the unit and gives exit 130.
CommandError FollowRun(const Unit& unit, const RunPlan& plan, Output& output, RunReading& last);

// What Ctrl-C does once the unit may be running: cancel it (0 V), and end
// with exit 130, or with the refusal when the unit refuses the cancel.
CommandError CancelAfterInterrupt(const Unit& unit);

}  // namespace qmx::cli
