#pragma once

#include <array>
#include <cstdint>

// Names of the unit's statuses and output modes as the tool shows them: the
// status badge and the mode radio buttons in the window, the command line's
// status report.
namespace qmx {

// What a unit's status read answers. The tool keeps a status as a plain
// number (-1 for none, and a unit may report a value beyond these), so the
// names convert to it freely.
enum UnitStatus : std::int32_t {
  kStatusNoData = 0,
  kStatusReady = 1,
  kStatusWaiting = 2,
  kStatusRunning = 3,
};

// A run is under way while the unit waits for its trigger or steps through
// its sequence; any other status (none, unknown ones included) means it is
// over or never began.
constexpr bool RunInProgress(std::int32_t status) { return status == kStatusWaiting || status == kStatusRunning; }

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
