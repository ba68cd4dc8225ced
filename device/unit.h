#pragma once

#include <cstdint>
#include <vector>

#include "device/entry_points.h"

namespace qmx {

// Typed calls on one open unit, through the bound entry points. Each returns
// the library's result code, 0 for success, and writes its out-values only on
// 0: what the library left in them after a failure is never seen. A Unit does
// not own its handle; whoever opened the unit closes it.
class Unit {
 public:
  Unit(const EntryPointTable& api, std::uint8_t handle) : api_(api), handle_(handle) {}

  std::uint8_t Handle() const { return handle_; }

  std::int32_t Close() const;
  std::int32_t GetStatus(std::uint8_t& status, std::uint8_t& detail) const;
  std::int32_t GetOutputMode(std::uint8_t& mode) const;
  std::int32_t SetOutputMode(std::uint8_t mode) const;
  std::int32_t DirectOutput(double volts) const;
  std::int32_t GetStepTime(std::int32_t& ms) const;
  std::int32_t SetStepTime(std::uint32_t ms) const;
  std::int32_t GetStepCount(std::int32_t& count) const;
  std::int32_t WriteStepMemory(const double* volts, std::int32_t count) const;
  std::int32_t ReadStepCounter(std::int32_t& counter) const;
  std::int32_t Start() const;
  std::int32_t Cancel() const;

 private:
  const EntryPointTable& api_;
  std::uint8_t handle_;
};

// The serial numbers of the attached units in the library's order, at most
// `maxUnits` of them (a library reporting more has its first ones read).
// Returns the first non-zero result code; `serials` then holds the serials
// read before the failure, and `failedCall`, when given, the name of the
// entry point that failed.
std::int32_t ReadSerialNumbers(const EntryPointTable& api, std::int32_t maxUnits, std::vector<std::int32_t>& serials,
                               const char** failedCall = nullptr);

// Opens the unit with that serial number, or (OpenAnyUnit) one of the
// library's choice; `handle` is written only on success.
std::int32_t OpenUnit(const EntryPointTable& api, std::int32_t serial, std::uint8_t& handle);
std::int32_t OpenAnyUnit(const EntryPointTable& api, std::uint8_t& handle);

}  // namespace qmx
