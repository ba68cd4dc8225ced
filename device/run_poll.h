#pragma once

#include <cstdint>

#include "core/unit_names.h"
#include "device/unit.h"

namespace qmx {

// One look at a run: the unit's status and then its step counter, each read
// once, in the order the window's monitor reads them. It never waits, so a
// front end paces its polls as it likes (the window by its timer, the
// command line by its sleep, a server by its clients' queries).
struct RunPoll {
  UnitCallResult result;  // the first refused read, or success
  std::int32_t status = -1;
  std::int32_t detail = 0;
  std::int32_t counter = 0;  // meaningful only when both reads succeeded

  bool Failed() const { return result.Failed(); }
  // The unit neither waits for a trigger nor runs: the run is over.
  bool RunOver() const { return !RunInProgress(status); }
};

// The counter is read only after the status read succeeded; on a failure the
// values read before it stay in the answer, the rest keep their defaults.
RunPoll PollRun(const Unit& unit);

}  // namespace qmx
