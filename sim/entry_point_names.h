#pragma once

#include <array>
#include <string_view>

namespace qmx::sim {

// The sixteen entry points, in the order the device library documents them.
enum class EntryPoint {
  kGetNumberOfDevices,
  kGetSerialNumber,
  kOpen,
  kOpenBySerialNumber,
  kClose,
  kGetStatus,
  kGetOutputMode,
  kSetOutputMode,
  kDirectOutput,
  kGetStepTime,
  kSetStepTime,
  kGetStepCount,
  kWriteStepMemory,
  kReadStepCounter,
  kStart,
  kCancel,
};

inline constexpr std::size_t kEntryPointCount = 16;

inline constexpr std::array<std::string_view, kEntryPointCount> kEntryPointNames = {
    "QMX42R_GetNumberOfDevices", "QMX42R_GetSerialNumber", "QMX42R_Open",
    "QMX42R_OpenBySerialNumber", "QMX42R_Close",           "QMX42R_GetStatus",
    "QMX42R_GetOutputMode",      "QMX42R_SetOutputMode",   "QMX42R_DirectOutput",
    "QMX42R_GetStepTime",        "QMX42R_SetStepTime",     "QMX42R_GetStepCount",
    "QMX42R_WriteStepMemory",    "QMX42R_ReadStepCounter", "QMX42R_Start",
    "QMX42R_Cancel",
};

inline std::string_view NameOf(EntryPoint entry) { return kEntryPointNames[static_cast<std::size_t>(entry)]; }

// The entry point of that exact name; false for any other name.
inline bool FindEntryPoint(std::string_view name, EntryPoint& entry) {
  for (std::size_t i = 0; i < kEntryPointNames.size(); ++i) {
    if (kEntryPointNames[i] == name) {
      entry = static_cast<EntryPoint>(i);
      return true;
    }
  }
  return false;
}

}  // namespace qmx::sim
