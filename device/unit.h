#pragma once

#include <cstdint>
#include <vector>

#include "device/entry_points.h"
#include "device/unit_call_result.h"

namespace qmx {

// Typed calls on one open unit, through the bound entry points. Each returns
// the entry point's name and result code, and writes its out-values only on
// success: what the library left in them after a failure is never seen. A
// Unit does not own its handle; whoever opened the unit closes it.
//
// A Unit holds no state of its own beyond the table and the handle, so Units
// on different threads do not interfere in this code; whether the device
// library takes calls from several threads at once is the library's matter.
class Unit {
 public:
  Unit(const EntryPointTable& api, std::uint8_t handle) : api_(&api), handle_(handle) {}

  std::uint8_t Handle() const { return handle_; }

  UnitCallResult Close() const;
  UnitCallResult GetStatus(std::uint8_t& status, std::uint8_t& detail) const;
  UnitCallResult GetOutputMode(std::uint8_t& mode) const;
  UnitCallResult SetOutputMode(std::uint8_t mode) const;
  UnitCallResult DirectOutput(double volts) const;
  UnitCallResult GetStepTime(std::int32_t& ms) const;
  UnitCallResult SetStepTime(std::uint32_t ms) const;
  UnitCallResult GetStepCount(std::int32_t& count) const;
  UnitCallResult WriteStepMemory(const double* volts, std::int32_t count) const;
  UnitCallResult ReadStepCounter(std::int32_t& counter) const;
  UnitCallResult Start() const;
  UnitCallResult Cancel() const;

 private:
  const EntryPointTable* api_;
  std::uint8_t handle_;
};

// The unit's output mode (widened without sign) and step time; `mode` is
// written when its read succeeded even if the step time's fails.
UnitCallResult ReadModeAndStepTime(const Unit& unit, std::int32_t& mode, std::int32_t& stepTimeMs);

// The serial numbers of the attached units in the library's order, at most
// `maxUnits` of them (a library reporting more has its first ones read).
// Returns the first failed call; `serials` then holds the serials read before
// the failure.
UnitCallResult ReadSerialNumbers(const EntryPointTable& api, std::int32_t maxUnits,
                                 std::vector<std::int32_t>& serials);

// Opens the unit with that serial number, or (OpenAnyUnit) one of the
// library's choice; `handle` is written only on success.
UnitCallResult OpenUnit(const EntryPointTable& api, std::int32_t serial, std::uint8_t& handle);
UnitCallResult OpenAnyUnit(const EntryPointTable& api, std::uint8_t& handle);

}  // namespace qmx
