#pragma once

#include "cli/output.h"
#include "cli/progress_line.h"
#include "cli/step_sequence.h"

// The JSON objects of the command line's results. Numbers are JSON numbers,
// written without the C locale.
namespace qmx::cli {

// A reading while following a run: status and its name, counter, steps,
// percent, and when known the step's voltage, the time left in ms and the
// awaited trigger edge.
JsonObject ReadingObject(const RunReading& reading);

// What `check` found in a step file.
JsonObject FiguresObject(const SequenceFigures& figures);

}  // namespace qmx::cli
