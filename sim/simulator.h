#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "call_log.h"
#include "entry_point_names.h"
#include "sim_settings.h"
#include "sim_unit.h"
#include "unit_store.h"

namespace qmx::sim {

// The attached units as one device library shows them: handles, the sixteen
// entry points, injected faults, unplugging and the call log. The units
// themselves live in a UnitStore: in this process, or in a state file shared
// with other processes. Handles, faults and the call log belong to this
// process. Not thread-safe by itself; the exported library calls it under one
// lock.
//
// Every entry point checks, in this order: an injected fault (returned
// instead of running), the handle (1 if it is not open, 5 if its unit was
// unplugged since it was opened or cannot be reached), its arguments (6), the
// unit's state (7). Out-values and state change only on code 0.
class Simulator {
 public:
  // `settings` is what the environment gave when the library was loaded;
  // Reset() goes back to it. The log file, if any, is taken over. The units
  // are the store's as it is handed over.
  Simulator(Settings settings, std::FILE* logFile, std::unique_ptr<UnitStore> store);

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
  // text: false, `error` says why, and no unit is attached. False with `error`
  // empty when the store could not take the new units (it has said why).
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
  // The unit's state brought up to now; false for an unknown serial.
  bool Inspect(std::int32_t serial, UnitState& state);
  // Copies up to `capacity` values of the unit's step memory and gives their
  // number; false for an unknown serial.
  bool StepMemory(std::int32_t serial, double* buffer, std::int32_t capacity, std::int32_t& count);
  // The real time a call on the unit behind `handle`, or on the unit with
  // that serial number, is to take (its calldelay= in this process's
  // settings); 0 for none and for a handle or number of no unit. The
  // library spends it before the call, outside its lock, so that a slow
  // unit holds up only the calls on it.
  std::uint32_t CallDelayMs(std::uint8_t handle) const;
  std::uint32_t CallDelayMsOfSerial(std::int32_t serial) const;
  void EnableCallLog(bool enabled) { log_.Enable(enabled); }
  void ClearCallLog() { log_.Clear(); }
  const std::string& CallLogText() const { return log_.Memory(); }

 private:
  struct HandleSlot {
    bool open = false;
    std::size_t unit = 0;
    std::uint64_t opening = 0;  // which opening of the unit the handle holds
    std::uint32_t callDelayMs = 0;
  };
  struct ArmedFault {
    FaultRule rule;
    std::int32_t calls = 0;   // calls of its entry point since it was armed
  };
  // A unit reached for one call: its record as read, and the unit brought up
  // to the call's time.
  struct Target {
    std::size_t index = 0;
    UnitRecord record;
    Unit unit{UnitState{}};
    std::int64_t now = 0;
    bool recordChanged = false;  // beyond the unit's own state (owner, plugged)
  };
  class Call;
  class Session;

  bool TakeFault(EntryPoint entry, std::int32_t& code);
  void ForgetHandlesOfReplacedUnits();
  void SetCallDelays(const std::vector<UnitSetup>& setups);
  // Reads the unit `target.index` and brings it up to now.
  bool BringUpToNow(Target& target);
  // The code for a handle whose unit could not be read.
  std::int32_t Unreached(std::uint8_t handle);
  // The unit behind an open handle, brought up to now; or the code to return.
  std::int32_t Resolve(const Session& session, std::uint8_t handle, Target& target);
  // The unit with that serial number, brought up to now.
  bool Reach(const Session& session, std::int32_t serial, Target& target);
  // Stores what the call changed; `code` unless that fails.
  std::int32_t Commit(Target& target, std::int32_t code);
  std::int32_t OpenUnit(std::size_t index, UnitRecord& record, std::uint8_t* handle);
  bool FindIndex(std::int32_t serial, std::size_t& index) const;
  Owner HandleOwner(std::uint8_t handle) const;

  Settings loadSettings_;
  std::unique_ptr<UnitStore> store_;
  std::uint64_t storeGeneration_ = 0;
  std::array<HandleSlot, 256> handles_{};
  std::uint8_t nextHandle_ = 1;
  std::int64_t callTimeUs_ = 0;
  std::vector<ArmedFault> faults_;
  std::vector<std::pair<std::int32_t, std::uint32_t>> callDelays_;  // serial, ms: the units given one
  std::vector<UnitRecord> records_;  // scratch for the calls that look at every unit
  CallLog log_;
};

}  // namespace qmx::sim
