#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tests/campaign/campaign_actions.h"

// Seeded operator sessions against the whole tool on the scripted window,
// bound to the simulated units, with invariants checked after every action.
namespace qmx::campaign {

// Counts every action begun in this process, for a watchdog that tells a
// hang from a slow session.
extern std::atomic<std::uint64_t> actionsBegun;

// A broken invariant: its name, what was seen, and after which action
// (counted from 1; 0: at the start, or when the window was closed at the end).
struct Failure {
  std::string invariant;
  std::string detail;
  std::size_t afterAction = 0;
};

// What ran, for the summary line of a campaign.
struct Tally {
  std::uint64_t sessions = 0;
  std::uint64_t actions = 0;        // actions applied
  std::uint64_t skipped = 0;        // actions that could not be applied (replays only)
  std::uint64_t messages = 0;
  std::uint64_t deferredTicks = 0;  // ticks that fell due while a command ran
  std::uint64_t ticksInModal = 0;   // ticks delivered while a box was open
  std::uint64_t idleWhileFollowed = 0;  // actions begun while a run was followed with the unit not busy
  std::uint64_t connects = 0;
  std::uint64_t runsStarted = 0;
  std::uint64_t filesLoaded = 0;
  std::uint64_t disconnectsByFault = 0;
  std::map<ActionKind, std::uint64_t> byKind;
  void Add(const Tally& other);
  std::string Summary() const;
};

// Plays the actions of one session from its setup, checking every invariant
// after each action and after the window is closed at the end (if the
// actions did not close it). Actions that the window does not allow at that
// point (a disabled control, a list position that does not exist) are
// skipped, as an operator's click on a disabled button does nothing.
std::optional<Failure> Replay(const SessionSetup& setup, const std::vector<Action>& actions, Tally* tally = nullptr);

// The replay's failure as text, empty when every invariant held: for
// EXPECT_EQ(ReplayFailure(...), "") in fixed tests.
std::string ReplayFailure(const SessionSetup& setup, const std::vector<Action>& actions);

// Removes actions while `stillFails` holds for what is left: ever smaller
// runs of actions, down to single ones, until none can go. `stillFails` may
// also say after how many actions the failure showed (0: unknown), and the
// rest is then dropped at once.
std::vector<Action> Shrink(std::vector<Action> actions,
                           const std::function<bool(const std::vector<Action>&, std::size_t& failedAfter)>& stillFails);
// The same for a session: what is left must break the same invariant.
std::vector<Action> Shrink(const SessionSetup& setup, std::vector<Action> actions, const std::string& invariant);

// One exploring session: a setup and actions chosen at random among what
// the operator can do at each moment, up to `maxActions` or until the
// window is closed. On a failure the actions so far are returned with it.
struct Exploration {
  SessionSetup setup;
  std::vector<Action> actions;
  std::optional<Failure> failure;
  Tally tally;
};
Exploration Explore(std::mt19937_64& rng, std::size_t maxActions);

// The report of a failure: the seed, the broken invariant and the shrunk
// session as code that can be pasted into a fixed replay test.
std::string Report(std::uint64_t seed, std::uint64_t session, const SessionSetup& setup, const std::vector<Action>& actions,
                   const Failure& failure);

}  // namespace qmx::campaign
