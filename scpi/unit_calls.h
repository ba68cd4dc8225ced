#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "device/entry_points.h"
#include "device/unit.h"
#include "scpi/scpi_error.h"

namespace qmx::scpi {

// The outcome of one library call: which entry point, and its result code.
struct CallResult {
  const char* call = "";
  std::int32_t code = 0;
  bool Failed() const { return code != 0; }
};

// The one unit a command works on, open from the first call of a program
// message to its end. Every call says which entry point answered what.
class OpenedUnit {
 public:
  // Opens the unit `serial`. Another program that follows a run holds the
  // unit for a moment at each poll, so an open that meets one of those
  // moments is tried again for a while before the unit is reported taken.
  static CallResult Open(const EntryPointTable& api, std::int32_t serial, std::optional<OpenedUnit>& opened);

  // The library's answer is of no use: the handle is its own again.
  void Close() const;

  std::int32_t Serial() const { return serial_; }
  CallResult GetStatus(std::int32_t& status) const;
  CallResult GetOutputMode(std::int32_t& mode) const;
  CallResult SetOutputMode(std::uint8_t mode) const;
  CallResult DirectOutput(double volts) const;
  CallResult GetStepTime(std::int32_t& ms) const;
  CallResult SetStepTime(std::uint32_t ms) const;
  CallResult GetStepCount(std::int32_t& count) const;
  CallResult WriteStepMemory(const std::vector<double>& volts) const;
  CallResult ReadStepCounter(std::int32_t& counter) const;
  CallResult Start() const;
  CallResult Cancel() const;

 private:
  OpenedUnit(const EntryPointTable& api, std::uint8_t handle, std::int32_t serial)
      : unit_(api, handle), serial_(serial) {}
  Unit unit_;
  std::int32_t serial_;
};

// The serial numbers of the attached units, in the library's order.
CallResult ListSerials(const EntryPointTable& api, std::vector<std::int32_t>& serials);

// The SCPI error for a failed call on unit `serial`: -241 when the unit is
// not there (2) or was unplugged (5), -240 for every other code, naming the
// entry point and its code; an open refused because another program has the
// unit says so.
Error CallError(std::int32_t serial, const CallResult& result);

}  // namespace qmx::scpi
