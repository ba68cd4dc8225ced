#include "device/unit.h"

#include <algorithm>

namespace qmx {

std::int32_t Unit::Close() const { return api_.Close(handle_); }

std::int32_t Unit::GetStatus(std::uint8_t& status, std::uint8_t& detail) const {
  std::uint8_t s = 0;
  std::uint8_t d = 0;
  const std::int32_t code = api_.GetStatus(handle_, &s, &d);
  if (code == 0) {
    status = s;
    detail = d;
  }
  return code;
}

std::int32_t Unit::GetOutputMode(std::uint8_t& mode) const {
  std::uint8_t m = 0;
  const std::int32_t code = api_.GetOutputMode(handle_, &m);
  if (code == 0) mode = m;
  return code;
}

std::int32_t Unit::SetOutputMode(std::uint8_t mode) const { return api_.SetOutputMode(handle_, mode); }

std::int32_t Unit::DirectOutput(double volts) const { return api_.DirectOutput(handle_, volts); }

std::int32_t Unit::GetStepTime(std::int32_t& ms) const {
  std::int32_t value = 0;
  const std::int32_t code = api_.GetStepTime(handle_, &value);
  if (code == 0) ms = value;
  return code;
}

std::int32_t Unit::SetStepTime(std::uint32_t ms) const { return api_.SetStepTime(handle_, ms); }

std::int32_t Unit::GetStepCount(std::int32_t& count) const {
  std::int32_t value = 0;
  const std::int32_t code = api_.GetStepCount(handle_, &value);
  if (code == 0) count = value;
  return code;
}

std::int32_t Unit::WriteStepMemory(const double* volts, std::int32_t count) const {
  return api_.WriteStepMemory(handle_, volts, count);
}

std::int32_t Unit::ReadStepCounter(std::int32_t& counter) const {
  std::int32_t value = 0;
  const std::int32_t code = api_.ReadStepCounter(handle_, &value);
  if (code == 0) counter = value;
  return code;
}

std::int32_t Unit::Start() const { return api_.Start(handle_); }

std::int32_t Unit::Cancel() const { return api_.Cancel(handle_); }

std::int32_t ReadSerialNumbers(const EntryPointTable& api, std::int32_t maxUnits, std::vector<std::int32_t>& serials,
                               const char** failedCall) {
  serials.clear();
  std::int32_t count = 0;
  if (const std::int32_t code = api.GetNumberOfDevices(&count); code != 0) {
    if (failedCall != nullptr) *failedCall = "QMX42R_GetNumberOfDevices";
    return code;
  }
  const std::int32_t listed = std::clamp<std::int32_t>(count, 0, std::max<std::int32_t>(maxUnits, 0));
  serials.reserve(static_cast<std::size_t>(listed));
  for (std::int32_t i = 0; i < listed; ++i) {
    std::int32_t serial = 0;
    if (const std::int32_t code = api.GetSerialNumber(i, &serial); code != 0) {
      if (failedCall != nullptr) *failedCall = "QMX42R_GetSerialNumber";
      return code;
    }
    serials.push_back(serial);
  }
  return 0;
}

std::int32_t OpenUnit(const EntryPointTable& api, std::int32_t serial, std::uint8_t& handle) {
  std::uint8_t h = 0;
  const std::int32_t code = api.OpenBySerialNumber(serial, &h);
  if (code == 0) handle = h;
  return code;
}

std::int32_t OpenAnyUnit(const EntryPointTable& api, std::uint8_t& handle) {
  std::uint8_t h = 0;
  const std::int32_t code = api.Open(&h);
  if (code == 0) handle = h;
  return code;
}

}  // namespace qmx
