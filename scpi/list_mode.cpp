/*
 * Maps trigger settings to the unit's output mode number, and status values to names, without
 * keeping state.
 */
#include "scpi/list_mode.h"

#include "core/unit_names.h"

namespace qmx::scpi {

std::uint8_t ListOutputMode(const TriggerSettings& settings) {
  if (settings.source != TriggerSource::External) return 1;
  const std::uint8_t rising = settings.step == ListStep::Auto ? 2 : 4;
  // Falling is rising plus 1: External, Once and Negative give 4 + 1 = 5.
  return settings.slope == TriggerSlope::Positive ? rising : static_cast<std::uint8_t>(rising + 1);
}

const char* ListStateName(std::int32_t status) {
  switch (status) {
    case kStatusNoData: return "NODATA";
    case kStatusReady: return "READY";
    case kStatusWaiting: return "WAIT";
    case kStatusRunning: return "RUN";
    default: return nullptr;
  }
}

}  // namespace qmx::scpi
