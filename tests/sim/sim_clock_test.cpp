#include "sim/sim_clock.h"

#include <gtest/gtest.h>

namespace qmx::sim {
namespace {

using std::chrono::milliseconds;

TEST(SimClock, FollowsTheMonotonicClockScaledBySpeed) {
  const SimClock::RealTime t0{};
  SimClock normal(1.0, t0), fast(50.0, t0), slow(0.5, t0);
  EXPECT_EQ(normal.Now(t0), 0);
  EXPECT_EQ(normal.Now(t0 + milliseconds(20)), 20'000);
  EXPECT_EQ(fast.Now(t0 + milliseconds(20)), 1'000'000);
  EXPECT_EQ(slow.Now(t0 + milliseconds(20)), 10'000);
  // A real time before the base never turns simulated time back.
  EXPECT_EQ(normal.Now(t0 - milliseconds(5)), 0);
  // A century at the highest speed stay a sane, positive time.
  SimClock fastest(1000.0, t0);
  EXPECT_GT(fastest.Now(t0 + std::chrono::hours(24 * 365 * 100)), 0);
}

TEST(SimClock, ManualClockStandsStillUntilAdvanced) {
  const SimClock::RealTime t0{};
  SimClock clock(10.0, t0);
  clock.SetManual(true, t0 + milliseconds(3));  // 30 ms simulated so far
  EXPECT_EQ(clock.Now(t0 + milliseconds(1000)), 30'000);
  clock.Advance(1'500);
  clock.Advance(-1'000'000);  // never backwards
  EXPECT_EQ(clock.Now(t0 + milliseconds(2000)), 31'500);
  // Back to real time from where it stands.
  clock.SetManual(false, t0 + milliseconds(2000));
  EXPECT_EQ(clock.Now(t0 + milliseconds(2001)), 41'500);
  clock.Restart(t0 + milliseconds(3000));
  EXPECT_EQ(clock.Now(t0 + milliseconds(3000)), 0);
  EXPECT_FALSE(clock.Manual());
  clock.SetManual(true, t0 + milliseconds(3000));
  clock.Restart(t0 + milliseconds(4000));
  EXPECT_TRUE(clock.Manual()) << "a restart keeps a manual clock manual";
}

}  // namespace
}  // namespace qmx::sim
