#pragma once

#include "commands/command_context.h"

namespace qmx {

#ifdef QMX42R_FAULT_INJECTION
// Faults the operator campaign plants in a test build, to show that its
// invariants catch them and its shrinker isolates them. The shipped program
// is built without them.
namespace fault_injection {
inline bool tickSkipsStatusRead = false;
}  // namespace fault_injection
#endif

// Follows a run: every 100 ms reads the unit's status and step counter, shows
// the badge, the progress and the running step's voltage, and ends by itself
// when the unit is Ready or a read fails.
class RunMonitor {
 public:
  explicit RunMonitor(CommandContext& ctx) : ctx_(ctx) {}

  // Progress to 0, polling on, timer 1 started.
  void StartMonitoring();
  // Stops following a run that is known to be over, as the tick that sees
  // its end does: timer 1 stopped, polling off, no running voltage.
  void EndMonitoring();
  // A window timer ticked; only timer 1 is the monitor's.
  void OnTimer(int id);

 private:
  void Tick();

  CommandContext& ctx_;
};

}  // namespace qmx
