// Simulated QMX42R units (first cut): three attached units that can be
// listed, opened and closed.
#include <array>
#include <cstdint>
#include <mutex>

#define QMX42R_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct Unit {
  std::int32_t serial;
  bool open = false;
};

std::mutex gLock;
std::array<Unit, 3> gUnits = {Unit{42001}, Unit{42002}, Unit{42003}};

constexpr std::int32_t kOk = 0;
constexpr std::int32_t kInvalidHandle = 1;
constexpr std::int32_t kNoDevice = 2;
constexpr std::int32_t kCannotOpen = 3;

Unit* ByHandle(std::uint8_t handle) {
  if (handle < 1 || handle > gUnits.size()) return nullptr;
  Unit& unit = gUnits[handle - 1u];
  return unit.open ? &unit : nullptr;
}

}  // namespace

QMX42R_EXPORT std::int32_t QMX42R_GetNumberOfDevices(std::int32_t* count) {
  std::lock_guard lock(gLock);
  *count = static_cast<std::int32_t>(gUnits.size());
  return kOk;
}

QMX42R_EXPORT std::int32_t QMX42R_GetSerialNumber(std::int32_t index, std::int32_t* serial) {
  std::lock_guard lock(gLock);
  if (index < 0 || index >= static_cast<std::int32_t>(gUnits.size())) return kInvalidHandle;
  *serial = gUnits[static_cast<std::size_t>(index)].serial;
  return kOk;
}

QMX42R_EXPORT std::int32_t QMX42R_Open(std::uint8_t* handle) {
  std::lock_guard lock(gLock);
  for (std::size_t i = 0; i < gUnits.size(); ++i) {
    if (!gUnits[i].open) {
      gUnits[i].open = true;
      *handle = static_cast<std::uint8_t>(i + 1);
      return kOk;
    }
  }
  return kCannotOpen;
}

QMX42R_EXPORT std::int32_t QMX42R_OpenBySerialNumber(std::int32_t serial, std::uint8_t* handle) {
  std::lock_guard lock(gLock);
  for (std::size_t i = 0; i < gUnits.size(); ++i) {
    if (gUnits[i].serial != serial) continue;
    if (gUnits[i].open) return kCannotOpen;
    gUnits[i].open = true;
    *handle = static_cast<std::uint8_t>(i + 1);
    return kOk;
  }
  return kNoDevice;
}

QMX42R_EXPORT std::int32_t QMX42R_Close(std::uint8_t handle) {
  std::lock_guard lock(gLock);
  Unit* unit = ByHandle(handle);
  if (unit == nullptr) return kInvalidHandle;
  unit->open = false;
  return kOk;
}

QMX42R_EXPORT std::int32_t QMX42R_GetStatus(std::uint8_t handle, std::uint8_t* status, std::uint8_t* detail) {
  std::lock_guard lock(gLock);
  if (ByHandle(handle) == nullptr) return kInvalidHandle;
  *status = 0;
  *detail = 0;
  return kOk;
}

QMX42R_EXPORT std::int32_t QMX42R_GetOutputMode(std::uint8_t handle, std::uint8_t* mode) {
  std::lock_guard lock(gLock);
  if (ByHandle(handle) == nullptr) return kInvalidHandle;
  *mode = 0;
  return kOk;
}

QMX42R_EXPORT std::int32_t QMX42R_SetOutputMode(std::uint8_t handle, std::uint8_t /*mode*/) {
  std::lock_guard lock(gLock);
  return ByHandle(handle) == nullptr ? kInvalidHandle : kOk;
}

QMX42R_EXPORT std::int32_t QMX42R_DirectOutput(std::uint8_t handle, double /*volts*/) {
  std::lock_guard lock(gLock);
  return ByHandle(handle) == nullptr ? kInvalidHandle : kOk;
}

QMX42R_EXPORT std::int32_t QMX42R_GetStepTime(std::uint8_t handle, std::int32_t* ms) {
  std::lock_guard lock(gLock);
  if (ByHandle(handle) == nullptr) return kInvalidHandle;
  *ms = 1;
  return kOk;
}

QMX42R_EXPORT std::int32_t QMX42R_SetStepTime(std::uint8_t handle, std::uint32_t /*ms*/) {
  std::lock_guard lock(gLock);
  return ByHandle(handle) == nullptr ? kInvalidHandle : kOk;
}

QMX42R_EXPORT std::int32_t QMX42R_GetStepCount(std::uint8_t handle, std::int32_t* count) {
  std::lock_guard lock(gLock);
  if (ByHandle(handle) == nullptr) return kInvalidHandle;
  *count = 0;
  return kOk;
}

QMX42R_EXPORT std::int32_t QMX42R_WriteStepMemory(std::uint8_t handle, const double* /*volts*/, std::int32_t /*count*/) {
  std::lock_guard lock(gLock);
  return ByHandle(handle) == nullptr ? kInvalidHandle : kOk;
}

QMX42R_EXPORT std::int32_t QMX42R_ReadStepCounter(std::uint8_t handle, std::int32_t* counter) {
  std::lock_guard lock(gLock);
  if (ByHandle(handle) == nullptr) return kInvalidHandle;
  *counter = 0;
  return kOk;
}

QMX42R_EXPORT std::int32_t QMX42R_Start(std::uint8_t handle) {
  std::lock_guard lock(gLock);
  return ByHandle(handle) == nullptr ? kInvalidHandle : kOk;
}

#ifndef QMX42R_SIM_WITHOUT_CANCEL
QMX42R_EXPORT std::int32_t QMX42R_Cancel(std::uint8_t handle) {
  std::lock_guard lock(gLock);
  return ByHandle(handle) == nullptr ? kInvalidHandle : kOk;
}
#endif
