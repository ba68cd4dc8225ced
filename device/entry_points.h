#pragma once

#include <cstdint>

// The sixteen entry points of the QMX42R device library. Each returns a
// result code, 0 for success; an out-argument is meaningful only after 0.
// On 32-bit Windows the library uses the standard calling convention (the
// callee removes its arguments).
#if defined(_WIN32) && !defined(_WIN64)
#define QMX42R_CALL __stdcall
#else
#define QMX42R_CALL
#endif

extern "C" {

typedef std::int32_t(QMX42R_CALL* QMX42R_GetNumberOfDevices_t)(std::int32_t* count);
typedef std::int32_t(QMX42R_CALL* QMX42R_GetSerialNumber_t)(std::int32_t index, std::int32_t* serial);
typedef std::int32_t(QMX42R_CALL* QMX42R_Open_t)(std::uint8_t* handle);
typedef std::int32_t(QMX42R_CALL* QMX42R_OpenBySerialNumber_t)(std::int32_t serial, std::uint8_t* handle);
typedef std::int32_t(QMX42R_CALL* QMX42R_Close_t)(std::uint8_t handle);
typedef std::int32_t(QMX42R_CALL* QMX42R_GetStatus_t)(std::uint8_t handle, std::uint8_t* status, std::uint8_t* detail);
typedef std::int32_t(QMX42R_CALL* QMX42R_GetOutputMode_t)(std::uint8_t handle, std::uint8_t* mode);
typedef std::int32_t(QMX42R_CALL* QMX42R_SetOutputMode_t)(std::uint8_t handle, std::uint8_t mode);
typedef std::int32_t(QMX42R_CALL* QMX42R_DirectOutput_t)(std::uint8_t handle, double volts);
typedef std::int32_t(QMX42R_CALL* QMX42R_GetStepTime_t)(std::uint8_t handle, std::int32_t* ms);
typedef std::int32_t(QMX42R_CALL* QMX42R_SetStepTime_t)(std::uint8_t handle, std::uint32_t ms);
typedef std::int32_t(QMX42R_CALL* QMX42R_GetStepCount_t)(std::uint8_t handle, std::int32_t* count);
typedef std::int32_t(QMX42R_CALL* QMX42R_WriteStepMemory_t)(std::uint8_t handle, const double* volts, std::int32_t count);
typedef std::int32_t(QMX42R_CALL* QMX42R_ReadStepCounter_t)(std::uint8_t handle, std::int32_t* counter);
typedef std::int32_t(QMX42R_CALL* QMX42R_Start_t)(std::uint8_t handle);
typedef std::int32_t(QMX42R_CALL* QMX42R_Cancel_t)(std::uint8_t handle);

}  // extern "C"

namespace qmx {

// The exported names of the entry points, as binding looks them up and as
// a refused call is reported.
namespace entry_names {
inline constexpr const char kGetNumberOfDevices[] = "QMX42R_GetNumberOfDevices";
inline constexpr const char kGetSerialNumber[] = "QMX42R_GetSerialNumber";
inline constexpr const char kOpen[] = "QMX42R_Open";
inline constexpr const char kOpenBySerialNumber[] = "QMX42R_OpenBySerialNumber";
inline constexpr const char kClose[] = "QMX42R_Close";
inline constexpr const char kGetStatus[] = "QMX42R_GetStatus";
inline constexpr const char kGetOutputMode[] = "QMX42R_GetOutputMode";
inline constexpr const char kSetOutputMode[] = "QMX42R_SetOutputMode";
inline constexpr const char kDirectOutput[] = "QMX42R_DirectOutput";
inline constexpr const char kGetStepTime[] = "QMX42R_GetStepTime";
inline constexpr const char kSetStepTime[] = "QMX42R_SetStepTime";
inline constexpr const char kGetStepCount[] = "QMX42R_GetStepCount";
inline constexpr const char kWriteStepMemory[] = "QMX42R_WriteStepMemory";
inline constexpr const char kReadStepCounter[] = "QMX42R_ReadStepCounter";
inline constexpr const char kStart[] = "QMX42R_Start";
inline constexpr const char kCancel[] = "QMX42R_Cancel";
}  // namespace entry_names

// The table that binding fills; every device operation calls through it.
struct EntryPointTable {
  QMX42R_GetNumberOfDevices_t GetNumberOfDevices = nullptr;
  QMX42R_GetSerialNumber_t GetSerialNumber = nullptr;
  QMX42R_Open_t Open = nullptr;
  QMX42R_OpenBySerialNumber_t OpenBySerialNumber = nullptr;
  QMX42R_Close_t Close = nullptr;
  QMX42R_GetStatus_t GetStatus = nullptr;
  QMX42R_GetOutputMode_t GetOutputMode = nullptr;
  QMX42R_SetOutputMode_t SetOutputMode = nullptr;
  QMX42R_DirectOutput_t DirectOutput = nullptr;
  QMX42R_GetStepTime_t GetStepTime = nullptr;
  QMX42R_SetStepTime_t SetStepTime = nullptr;
  QMX42R_GetStepCount_t GetStepCount = nullptr;
  QMX42R_WriteStepMemory_t WriteStepMemory = nullptr;
  QMX42R_ReadStepCounter_t ReadStepCounter = nullptr;
  QMX42R_Start_t Start = nullptr;
  QMX42R_Cancel_t Cancel = nullptr;
};

}  // namespace qmx
