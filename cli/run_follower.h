#pragma once

#include <cstdint>
#include <vector>

#include "cli/command_error.h"
#include "cli/output.h"
#include "cli/progress_line.h"
#include "device/unit_session.h"

namespace qmx::cli {

// What is known of a run before following it.
struct RunPlan {
  std::int32_t mode = -1;
  std::int32_t stepTimeMs = 0;
  std::int32_t steps = 0;
  const std::vector<double>* sequence = nullptr;  // the written values, when this command wrote them
};

// Follows a run until the unit is neither Waiting nor Running, reading its
// status and step counter every 100 ms as the window's monitor does. The
// unit is open only while it is read and closed between polls, so that
// other programs can look at it or take it meanwhile; while one has it, the
// operator is told once and the following goes on when it is free. It
// shows the progress: a line redrawn in place on a terminal, one plain line
// per change elsewhere, one JSON object per change with --json, nothing
// with --quiet. `last` receives the last reading. After CatchInterrupts,
// Ctrl-C cancels the run on the unit and gives exit 130.
CommandError FollowRun(UnitSession& session, const RunPlan& plan, Output& output, RunReading& last);

// What Ctrl-C does once the unit may be running: open it again if it was
// released between polls (waiting a moment for another program to let it
// go), cancel the run (0 V), and end with exit 130; or with exit 1 saying
// why the run was not cancelled.
CommandError CancelAfterInterrupt(UnitSession& session);

}  // namespace qmx::cli
