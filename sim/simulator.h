#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "call_log.h"
#include "entry_point_names.h"
#include "sim_clock.h"
#include "sim_settings.h"
#include "sim_unit.h"

namespace qmx::sim {

// The attached units as one device library shows them: handles, the sixteen
// entry points, injected faults, unplugging and the call log. Not
// thread-safe by itself; the exported library calls it under one lock.
//
// Every entry point checks, in this order: an injected fault (returned
// instead of running), the handle (1 if it is not open, 5 if its unit was
// unplugged since it was opened), its arguments (6), the unit's state (7).
// Out-values and state change only on code 0.
class Simulator {
 public:
  // `settings` is what the environment gave when the library was loaded;
  // Reset() goes back to it. The log file, if any, is taken over.
  Simulator(Settings settings, std::FILE* logFile);

  // Entry points.
  std::int32_t GetNumberOfDevices(std::int32_t* count);
  std::int32_t GetSerialNumber(std::int32_t index, std::int32_t* serial);
  std::int32_t Open(std::uint8_t* handle);
  std::int32_t OpenBySerialNumber(std::int32_t serial, std::uint8_t* handle);
  std::int32_t Close(std::uint8_t handle);
  std::int32_t GetStatus(std::uint8_t handle, std::uint8_t* status, std::uint8_t* detail);
  std::int32_t GetOutputMode(std::uint8_t handle, std::uint8_t* mode);
  std::int32_t SetOutputMode(std::uint8_t handle, std::uint8_t mode);
  std::int32_t DirectOutput(std::uint8_t handle, double volts);
  std::int32_t GetStepTime(std::uint8_t handle, std::int32_t* ms);
  std::int32_t SetStepTime(std::uint8_t handle, std::uint32_t ms);
  std::int32_t GetStepCount(std::uint8_t handle, std::int32_t* count);
  std::int32_t WriteStepMemory(std::uint8_t handle, const double* volts, std::int32_t count);
  std::int32_t ReadStepCounter(std::uint8_t handle, std::int32_t* counter);
  std::int32_t Start(std::uint8_t handle);
  std::int32_t Cancel(std::uint8_t handle);

  // Control, for tests and demos.
  // New units from the units syntax; clock back to 0 (a manual clock stays
  // manual), every handle closed, faults cleared, log emptied. On a malformed
  // text: false, `error` says why, and no unit is attached.
  bool Configure(std::string_view units, std::string& error);
  void Reset();
  void UseManualClock(bool manual);
  void AdvanceClock(std::int64_t microseconds);
  // Every entry-point call takes this long in simulated time (0 to 10 s):
  // the clock moves on by it before the call is answered, as a call over the
  // bus takes its time. Kept by Configure, 0 again after Reset.
  void SetCallTime(std::int64_t microseconds);
  bool SendEdge(std::int32_t serial, bool rising);
  bool InjectFault(std::string_view entryPoint, std::int32_t code, std::int32_t kthCall, bool persistent);
  void ClearFaults() { faults_.clear(); }
  bool Unplug(std::int32_t serial);
  bool Plug(std::int32_t serial);
  const Unit* FindUnit(std::int32_t serial);  // brought up to now; null for an unknown serial
  void EnableCallLog(bool enabled) { log_.Enable(enabled); }
  void ClearCallLog() { log_.Clear(); }
  const std::string& CallLogText() const { return log_.Memory(); }

 private:
  struct Attached {
    Unit unit;
    bool plugged = true;
    std::uint8_t handle = 0;  // 0: not open
  };
  struct HandleSlot {
    bool open = false;
    bool dead = false;        // its unit was unplugged after it was opened
    std::size_t unit = 0;
  };
  struct ArmedFault {
    FaultRule rule;
    std::int32_t calls = 0;   // calls of its entry point since it was armed
  };
  class Call;

  void Apply(const std::vector<UnitSetup>& units, const std::vector<FaultRule>& faults);
  std::int64_t Now() const;
  bool TakeFault(EntryPoint entry, std::int32_t& code);
  // The unit behind an open handle, brought up to now; or the code to return.
  std::int32_t Resolve(std::uint8_t handle, Unit*& unit);
  std::int32_t Resolve(std::uint8_t handle, Unit*& unit, std::int64_t& now);
  std::int32_t OpenUnit(std::size_t index, std::uint8_t* handle);
  Attached* FindAttached(std::int32_t serial);

  Settings loadSettings_;
  SimClock clock_;
  std::vector<Attached> units_;
  std::array<HandleSlot, 256> handles_{};
  std::uint8_t nextHandle_ = 1;
  std::int64_t callTimeUs_ = 0;
  std::vector<ArmedFault> faults_;
  CallLog log_;
};

}  // namespace qmx::sim
