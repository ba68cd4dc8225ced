/*
 * Derives simulated time from a pair, `base_` and the real time `realBase_` it belongs to, which a
 * restart or a switch of clock kind renews together.
 */
#include "sim_clock.h"

namespace qmx::sim {

namespace {

constexpr std::int64_t kLatest = kLatestSimTime;

std::int64_t AddClamped(std::int64_t a, std::int64_t b) { return b > kLatest - a ? kLatest : a + b; }

}  // namespace

std::int64_t SimClock::Now(RealTime real) const {
  if (manual_) return base_;
  const std::int64_t elapsedNs = std::chrono::duration_cast<std::chrono::nanoseconds>(real - realBase_).count();
  if (elapsedNs <= 0) return base_;
  // Scaled in floating point and clamped before it becomes an integer again.
  const double scaledUs = static_cast<double>(elapsedNs) / 1000.0 * speed_;
  // Negated so that NaN also ends here and the cast below gets only values that fit.
  if (!(scaledUs < static_cast<double>(kLatest))) return kLatest;
  return AddClamped(base_, static_cast<std::int64_t>(scaledUs));
}

void SimClock::Restart(RealTime real) {
  base_ = 0;
  realBase_ = real;
}

void SimClock::SetManual(bool manual, RealTime real) {
  // Must come first: Now still needs the old `realBase_` and `manual_`.
  base_ = Now(real);
  realBase_ = real;
  manual_ = manual;
}

void SimClock::Advance(std::int64_t microseconds) {
  if (microseconds > 0) base_ = AddClamped(base_, microseconds);
}

}  // namespace qmx::sim
