/*
 * Wraps the bound entry points in calls that pair each answer with the name of the entry point
 * that gave it. Reads go into local variables first and are copied to the caller after a success,
 * so a refused read leaves the caller's variable unchanged. The free functions cover the steps
 * before a Unit exists: listing serials, then opening one to obtain the handle from which a Unit
 * is built. The table must be bound before any of this runs, because its pointers are called
 * without a null test.
 */
#include "device/unit.h"

#include <algorithm>

namespace qmx {

namespace en = entry_names;

UnitCallResult Unit::Close() const { return CallResult(en::kClose, api_->Close(handle_)); }

UnitCallResult Unit::GetStatus(std::uint8_t& status, std::uint8_t& detail) const {
  std::uint8_t s = 0;
  std::uint8_t d = 0;
  const UnitCallResult result = CallResult(en::kGetStatus, api_->GetStatus(handle_, &s, &d));
  if (result.Ok()) {
    status = s;
    detail = d;
  }
  return result;
}

UnitCallResult Unit::GetOutputMode(std::uint8_t& mode) const {
  std::uint8_t m = 0;
  const UnitCallResult result = CallResult(en::kGetOutputMode, api_->GetOutputMode(handle_, &m));
  if (result.Ok()) mode = m;
  return result;
}

UnitCallResult Unit::SetOutputMode(std::uint8_t mode) const {
  return CallResult(en::kSetOutputMode, api_->SetOutputMode(handle_, mode));
}

// The voltage is passed on without a range check, so an unacceptable value shows up as the
// library's result code.
UnitCallResult Unit::DirectOutput(double volts) const {
  return CallResult(en::kDirectOutput, api_->DirectOutput(handle_, volts));
}

UnitCallResult Unit::GetStepTime(std::int32_t& ms) const {
  std::int32_t value = 0;
  const UnitCallResult result = CallResult(en::kGetStepTime, api_->GetStepTime(handle_, &value));
  if (result.Ok()) ms = value;
  return result;
}

UnitCallResult Unit::SetStepTime(std::uint32_t ms) const {
  return CallResult(en::kSetStepTime, api_->SetStepTime(handle_, ms));
}

UnitCallResult Unit::GetStepCount(std::int32_t& count) const {
  std::int32_t value = 0;
  const UnitCallResult result = CallResult(en::kGetStepCount, api_->GetStepCount(handle_, &value));
  if (result.Ok()) count = value;
  return result;
}

// The count is not checked here; DeviceOperations::WriteStepData limits it before calling. volts
// must point to as many values as count states.
UnitCallResult Unit::WriteStepMemory(const double* volts, std::int32_t count) const {
  return CallResult(en::kWriteStepMemory, api_->WriteStepMemory(handle_, volts, count));
}

UnitCallResult Unit::ReadStepCounter(std::int32_t& counter) const {
  std::int32_t value = 0;
  const UnitCallResult result = CallResult(en::kReadStepCounter, api_->ReadStepCounter(handle_, &value));
  if (result.Ok()) counter = value;
  return result;
}

UnitCallResult Unit::Start() const { return CallResult(en::kStart, api_->Start(handle_)); }

UnitCallResult Unit::Cancel() const { return CallResult(en::kCancel, api_->Cancel(handle_)); }

UnitCallResult ReadModeAndStepTime(const Unit& unit, std::int32_t& mode, std::int32_t& stepTimeMs) {
  std::uint8_t value = 0;
  // A refused mode read ends the function, so the result names that call and the step time is not
  // requested.
  if (const UnitCallResult result = unit.GetOutputMode(value); result.Failed()) return result;
  mode = value;
  return unit.GetStepTime(stepTimeMs);
}

UnitCallResult ReadSerialNumbers(const EntryPointTable& api, std::int32_t maxUnits,
                                 std::vector<std::int32_t>& serials) {
  serials.clear();
  std::int32_t count = 0;
  if (const UnitCallResult result = CallResult(en::kGetNumberOfDevices, api.GetNumberOfDevices(&count));
      result.Failed()) {
    return result;
  }
  // Limits the reported count to 0..maxUnits. With maxUnits 8, a count of 12 gives 8 and a count
  // of -1 gives 0. The inner max turns a negative maxUnits into 0, because std::clamp requires its
  // lower bound not to exceed its upper one.
  const std::int32_t listed = std::clamp<std::int32_t>(count, 0, std::max<std::int32_t>(maxUnits, 0));
  serials.reserve(static_cast<std::size_t>(listed));
  for (std::int32_t i = 0; i < listed; ++i) {
    std::int32_t serial = 0;
    // Indices start at 0. A failure returns at once, without trying the remaining units.
    if (const UnitCallResult result = CallResult(en::kGetSerialNumber, api.GetSerialNumber(i, &serial));
        result.Failed()) {
      return result;
    }
    serials.push_back(serial);
  }
  // Success is reported under the counting call's name, which also fits the case where no serial
  // was requested.
  return CallResult(en::kGetNumberOfDevices, 0);
}

UnitCallResult OpenUnit(const EntryPointTable& api, std::int32_t serial, std::uint8_t& handle) {
  std::uint8_t h = 0;
  const UnitCallResult result = CallResult(en::kOpenBySerialNumber, api.OpenBySerialNumber(serial, &h));
  if (result.Ok()) handle = h;
  return result;
}

UnitCallResult OpenAnyUnit(const EntryPointTable& api, std::uint8_t& handle) {
  std::uint8_t h = 0;
  const UnitCallResult result = CallResult(en::kOpen, api.Open(&h));
  if (result.Ok()) handle = h;
  return result;
}

}  // namespace qmx
