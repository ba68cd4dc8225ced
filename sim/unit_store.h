#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sim_unit.h"

namespace qmx::sim {

// Who has a unit open: a process, told apart from a later one that was given
// the same process id by its start time, and which opening of the unit it
// holds through which of its handles.
struct Owner {
  std::int64_t pid = 0;
  std::uint64_t start = 0;
  std::uint64_t opening = 0;
  std::uint8_t handle = 0;  // 0: the unit is not open
  bool operator==(const Owner&) const = default;
};

// One attached unit as a store keeps it.
struct UnitRecord {
  UnitState state;
  bool plugged = true;
  Owner owner;
  std::uint64_t openings = 0;       // how often the unit was opened; numbers each opening
  std::uint8_t bank = 0;            // where a store keeps the step values: its own business
  std::uint32_t bankChecksum = 0;
};

// How fast simulated time runs and how often the automatic trigger edges
// come, for units configured without their own period.
struct SimulationTiming {
  double speed = 1.0;
  std::int64_t triggerPeriodMs = kDefaultTriggerPeriodMs;
};

// The attached units and the simulation's clock, wherever they are kept: in
// this process, or in a state file that several processes share. A call holds
// the store from Begin() to End(); everything in between is one step for
// every other process.
class UnitStore {
 public:
  virtual ~UnitStore() = default;

  // What a call may do to the units.
  enum class Access {
    kRead,   // looks only, unless bringing a unit up to now changes it
    kWrite,  // may change them
  };

  // False when the units cannot be reached; the call then sees no unit.
  virtual bool Begin(Access access) = 0;
  virtual void End() = 0;
  // A call that only looks may be let in without holding the units: what it
  // reads is a state they were in, but it must not change them. When
  // bringing a unit up to now would change it, or needs a value of its step
  // memory, the call holds the units with Hold() and reads them again. Hold()
  // is false when they cannot be held, or were replaced in the meantime
  // (Generation() then tells).
  virtual bool Tentative() const = 0;
  virtual bool StepValuesAsked() const = 0;
  virtual bool Hold() = 0;
  // False once a read or write of this call has failed: the call must not
  // report success, and nothing more of it is stored.
  virtual bool Healthy() const = 0;
  // Changes whenever the units are replaced by new ones (here or, for a shared
  // store, by another process): handles opened before then reach nothing.
  virtual std::uint64_t Generation() const = 0;

  virtual std::size_t Count() const = 0;
  virtual std::int32_t SerialAt(std::size_t index) const = 0;
  // False when the units cannot be read, or were replaced since the call
  // began (Generation() then tells).
  virtual bool Read(std::size_t index, UnitRecord& record) = 0;
  virtual bool ReadAll(std::vector<UnitRecord>& records) = 0;
  // Only while the units are held.
  virtual bool Write(std::size_t index, const UnitRecord& record) = 0;

  // The values of the step memory `record` names, for the length of the call.
  // While the call is tentative they are not read: asking for one is noted
  // (StepValuesAsked) and answered with 0.
  virtual StepValues& Values(std::size_t index, const UnitRecord& record) = 0;
  // Keeps `count` new values and makes `record` name them; they become the
  // unit's once the record is written.
  virtual bool StoreSteps(std::size_t index, UnitRecord& record, const double* volts, std::int32_t count) = 0;
  virtual bool CopySteps(std::size_t index, const UnitRecord& record, double* out, std::int32_t count) = 0;

  virtual bool Now(std::int64_t& now) = 0;
  virtual bool SetManualClock(bool manual) = 0;
  virtual bool AdvanceClock(std::int64_t microseconds) = 0;

  // New units in their configured states, simulated time back to 0; with
  // `timing` null, the present speed and trigger period stay. A manual clock
  // stays manual with `keepManualClock`, else the clock follows the monotonic
  // clock. Called outside Begin()/End().
  virtual bool Replace(const std::vector<UnitSetup>& units, const SimulationTiming* timing, bool keepManualClock) = 0;

  // The process this store runs in, as an owner would name it.
  virtual Owner Me() const = 0;
  // Whether the owner's process still runs.
  virtual bool Alive(const Owner& owner) = 0;
};

}  // namespace qmx::sim
