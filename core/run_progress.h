#pragma once

#include <algorithm>
#include <cstdint>

namespace qmx {

// Percentage of a run done at step counter `counter` of `stepCount` steps,
// truncated toward zero and kept within 0..100; a sequence without steps
// shows no progress.
inline int RunProgressPercent(std::int32_t counter, std::int32_t stepCount) {
  if (stepCount <= 0) return 0;
  const std::int64_t percent = static_cast<std::int64_t>(counter) * 100 / stepCount;
  return static_cast<int>(std::clamp<std::int64_t>(percent, 0, 100));
}

}  // namespace qmx
