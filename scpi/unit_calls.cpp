#include "scpi/unit_calls.h"

#include <chrono>
#include <string>
#include <thread>

#include "core/limits.h"
#include "device/result_text.h"

namespace qmx::scpi {

namespace {

constexpr auto kOpenRetryFor = std::chrono::milliseconds(300);
constexpr auto kOpenRetryEvery = std::chrono::milliseconds(20);

constexpr std::int32_t kResultNoSuchDevice = 2;
constexpr std::int32_t kResultCommunication = 5;

CallResult Result(const char* call, std::int32_t code) { return {call, code}; }

}  // namespace

CallResult OpenedUnit::Open(const EntryPointTable& api, std::int32_t serial, std::optional<OpenedUnit>& opened) {
  const auto giveUpAt = std::chrono::steady_clock::now() + kOpenRetryFor;
  while (true) {
    std::uint8_t handle = 0;
    const std::int32_t code = OpenUnit(api, serial, handle);
    if (code == 0) {
      opened.emplace(OpenedUnit(api, handle, serial));
      return {};
    }
    if (code != kResultCannotOpen || std::chrono::steady_clock::now() >= giveUpAt) {
      return Result("QMX42R_OpenBySerialNumber", code);
    }
    std::this_thread::sleep_for(kOpenRetryEvery);
  }
}

void OpenedUnit::Close() const { unit_.Close(); }

CallResult OpenedUnit::GetStatus(std::int32_t& status) const {
  std::uint8_t s = 0;
  std::uint8_t detail = 0;
  const std::int32_t code = unit_.GetStatus(s, detail);
  if (code == 0) status = s;
  return Result("QMX42R_GetStatus", code);
}

CallResult OpenedUnit::GetOutputMode(std::int32_t& mode) const {
  std::uint8_t m = 0;
  const std::int32_t code = unit_.GetOutputMode(m);
  if (code == 0) mode = m;
  return Result("QMX42R_GetOutputMode", code);
}

CallResult OpenedUnit::SetOutputMode(std::uint8_t mode) const {
  return Result("QMX42R_SetOutputMode", unit_.SetOutputMode(mode));
}

CallResult OpenedUnit::DirectOutput(double volts) const {
  return Result("QMX42R_DirectOutput", unit_.DirectOutput(volts));
}

CallResult OpenedUnit::GetStepTime(std::int32_t& ms) const { return Result("QMX42R_GetStepTime", unit_.GetStepTime(ms)); }

CallResult OpenedUnit::SetStepTime(std::uint32_t ms) const { return Result("QMX42R_SetStepTime", unit_.SetStepTime(ms)); }

CallResult OpenedUnit::GetStepCount(std::int32_t& count) const {
  return Result("QMX42R_GetStepCount", unit_.GetStepCount(count));
}

CallResult OpenedUnit::WriteStepMemory(const std::vector<double>& volts) const {
  return Result("QMX42R_WriteStepMemory",
                unit_.WriteStepMemory(volts.data(), static_cast<std::int32_t>(volts.size())));
}

CallResult OpenedUnit::ReadStepCounter(std::int32_t& counter) const {
  return Result("QMX42R_ReadStepCounter", unit_.ReadStepCounter(counter));
}

CallResult OpenedUnit::Start() const { return Result("QMX42R_Start", unit_.Start()); }

CallResult OpenedUnit::Cancel() const { return Result("QMX42R_Cancel", unit_.Cancel()); }

CallResult ListSerials(const EntryPointTable& api, std::vector<std::int32_t>& serials) {
  const char* failedCall = "";
  const std::int32_t code = ReadSerialNumbers(api, limits::kMaxUnits, serials, &failedCall);
  return Result(failedCall, code);
}

Error CallError(std::int32_t serial, const CallResult& result) {
  const std::string unit = "unit " + std::to_string(serial);
  const std::string returned = std::string(result.call) + " returned " + std::to_string(result.code);
  if (result.code == kResultCannotOpen && std::string_view(result.call) == "QMX42R_OpenBySerialNumber") {
    return {err::kHardwareError, unit + " is open in another program (" + returned + ")"};
  }
  if (result.code == kResultNoSuchDevice || result.code == kResultCommunication) {
    return {err::kHardwareMissing, unit + ": " + returned};
  }
  return {err::kHardwareError, returned};
}

}  // namespace qmx::scpi
