#pragma once

#include <array>
#include <cstdint>

// Names of the unit's statuses and output modes as the tool shows them: the
// status badge and the mode radio buttons in the window, the command line's
// status report.
namespace qmx {

inline constexpr std::int32_t kStatusNoData = 0;
inline constexpr std::int32_t kStatusReady = 1;
inline constexpr std::int32_t kStatusWaiting = 2;
inline constexpr std::int32_t kStatusRunning = 3;

inline constexpr std::array<const char*, 4> kStatusNames = {"No data", "Ready", "Waiting", "Running"};

inline constexpr std::array<const char*, 6> kModeNames = {
    "Direct output",         "PC start",            "Trigger start rising",
    "Trigger start falling", "Step trigger rising", "Step trigger falling",
};

// The name of status 0..3; nullptr for any other value.
constexpr const char* StatusName(std::int32_t status) {
  if (status < 0 || status >= static_cast<std::int32_t>(kStatusNames.size())) return nullptr;
  return kStatusNames[static_cast<std::size_t>(status)];
}

// The name of mode 0..5; nullptr for any other value.
constexpr const char* ModeName(std::int32_t mode) {
  if (mode < 0 || mode >= static_cast<std::int32_t>(kModeNames.size())) return nullptr;
  return kModeNames[static_cast<std::size_t>(mode)];
}

}  // namespace qmx
