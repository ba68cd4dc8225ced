#pragma once

#include <cstdint>

// The QMX42R's documented limits, in one place. The tool's checks and the
// simulated units both read them from here.
namespace qmx::limits {

inline constexpr int kMaxSteps = 16384;           // capacity of the unit's step memory
inline constexpr std::uint32_t kMinStepTimeMs = 1;
inline constexpr std::uint32_t kMaxStepTimeMs = 65536;
inline constexpr int kMaxUnits = 127;             // serial numbers the tool can list
inline constexpr double kMinOutputVolts = -10.0;  // what the unit itself accepts
inline constexpr double kMaxOutputVolts = 10.0;
inline constexpr int kMaxOutputMode = 5;          // 0 direct output .. 5 step trigger falling
inline constexpr double kGraphVolts = 11.0;       // the graph's scale: values beyond it are drawn clipped

}  // namespace qmx::limits
