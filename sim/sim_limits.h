#pragma once

#include <cstdint>

// What a QMX42R unit accepts and reports, in one place: every check of the
// simulated units reads its bounds from here.
namespace qmx::sim {

inline constexpr std::int32_t kMaxSteps = 16384;          // capacity of the step memory
inline constexpr std::uint32_t kMinStepTimeMs = 1;
inline constexpr std::uint32_t kMaxStepTimeMs = 65536;
inline constexpr double kMinOutputVolts = -10.0;
inline constexpr double kMaxOutputVolts = 10.0;
inline constexpr std::uint8_t kMaxOutputMode = 5;         // 0 direct output .. 5 step trigger falling
inline constexpr std::int32_t kMaxUnits = 127;            // units one PC can have attached

// Result codes of the entry points.
inline constexpr std::int32_t kOk = 0;
inline constexpr std::int32_t kInvalidDevice = 1;  // index out of range, handle not open
inline constexpr std::int32_t kNoDevice = 2;       // no such unit attached
inline constexpr std::int32_t kCannotOpen = 3;     // unit already open
inline constexpr std::int32_t kCommunication = 5;  // unit unplugged under an open handle
inline constexpr std::int32_t kBadParameter = 6;
inline constexpr std::int32_t kExecution = 7;      // not allowed in the unit's present state

// Output modes.
inline constexpr std::uint8_t kModeDirect = 0;
inline constexpr std::uint8_t kModePcStart = 1;
inline constexpr std::uint8_t kModeTriggerRising = 2;
inline constexpr std::uint8_t kModeTriggerFalling = 3;
inline constexpr std::uint8_t kModeStepRising = 4;
inline constexpr std::uint8_t kModeStepFalling = 5;

// Status values.
inline constexpr std::uint8_t kStatusNoData = 0;
inline constexpr std::uint8_t kStatusReady = 1;
inline constexpr std::uint8_t kStatusWaiting = 2;
inline constexpr std::uint8_t kStatusRunning = 3;

// Defaults of an attached unit and of the simulation.
inline constexpr std::uint32_t kDefaultStepTimeMs = 100;
inline constexpr std::int64_t kDefaultTriggerPeriodMs = 1000;  // one rising and one falling edge a second
inline constexpr std::int64_t kMaxTriggerPeriodMs = 3600000;
// The longest real time a call on a unit can be made to take (calldelay=).
inline constexpr std::int64_t kMaxCallDelayMs = 60000;
inline constexpr double kMinSpeed = 0.001;
inline constexpr double kMaxSpeed = 1000.0;

inline bool IsVoltageInRange(double volts) {
  // Written so that NaN fails both comparisons.
  return volts >= kMinOutputVolts && volts <= kMaxOutputVolts;
}

}  // namespace qmx::sim
