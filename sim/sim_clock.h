#pragma once

#include <chrono>
#include <cstdint>
#include <limits>

namespace qmx::sim {

// Far beyond any session, yet far from overflowing when steps are added:
// simulated time never goes past it.
inline constexpr std::int64_t kLatestSimTime = std::numeric_limits<std::int64_t>::max() / 4;

// Simulated time in microseconds since the simulation was (re)started. It
// follows the monotonic clock scaled by a speed factor, or, as a manual clock,
// stands still except when advanced. It never runs backwards.
class SimClock {
 public:
  using RealTime = std::chrono::steady_clock::time_point;

  SimClock(double speed, RealTime real) : speed_(speed), realBase_(real) {}
  // A clock as it was left: `base` simulated microseconds at `realBase`, or
  // standing at `base` when manual.
  SimClock(double speed, bool manual, std::int64_t base, RealTime realBase)
      : speed_(speed), manual_(manual), base_(base), realBase_(realBase) {}

  std::int64_t Now(RealTime real) const;
  // Simulated time starts again at 0; a manual clock stays manual.
  void Restart(RealTime real);
  // Switching keeps the present simulated time; from then on it either stands
  // still or follows the monotonic clock again.
  void SetManual(bool manual, RealTime real);
  bool Manual() const { return manual_; }
  // Moves simulated time forward (in either kind of clock); not backwards.
  void Advance(std::int64_t microseconds);

  std::int64_t Base() const { return base_; }
  RealTime RealBase() const { return realBase_; }

 private:
  double speed_;
  bool manual_ = false;
  std::int64_t base_ = 0;  // simulated time at realBase_ (or the manual clock's time)
  RealTime realBase_;
};

}  // namespace qmx::sim
