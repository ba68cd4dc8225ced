// The randomized operator campaign, and the sessions it found as fixed
// replays.
//
// QMX42R_CAMPAIGN_ACTIONS sets how many actions the random sessions run in
// all (by default a bounded number for every test run), QMX42R_CAMPAIGN_SEED
// the seed they are drawn from.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "core/control_ids.h"
#include "tests/campaign/operator_campaign.h"

namespace qmx::campaign {
namespace {

#ifdef QMX42R_CAMPAIGN_SANITIZED
constexpr std::uint64_t kDefaultActions = 6000;
#else
constexpr std::uint64_t kDefaultActions = 30000;
#endif
constexpr std::uint64_t kDefaultSeed = 20240612;
constexpr std::size_t kMaxSessionActions = 400;

std::uint64_t FromEnvironment(const char* name, std::uint64_t fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, 10);
  return end != nullptr && *end == '\0' ? value : fallback;
}

TEST(Campaign, RandomOperatorSessionsKeepEveryInvariant) {
  const std::uint64_t target = FromEnvironment("QMX42R_CAMPAIGN_ACTIONS", kDefaultActions);
  const std::uint64_t seed = FromEnvironment("QMX42R_CAMPAIGN_SEED", kDefaultSeed);
  const auto started = std::chrono::steady_clock::now();

  Tally tally;
  std::map<std::string, std::string> reports;  // the first failure of each invariant
  std::uint64_t actionsInFailedSessions = 0;
  for (std::uint64_t session = 0; tally.actions < target; ++session) {
    // Each session draws from its own stream, so that the report's seed and
    // session number are all it takes to explore it again.
    std::seed_seq sequence{seed, session};
    std::mt19937_64 rng(sequence);
    const std::size_t room = static_cast<std::size_t>(std::min<std::uint64_t>(target - tally.actions, kMaxSessionActions));
    Exploration run = Explore(rng, room);
    tally.Add(run.tally);
    if (!run.failure) continue;
    actionsInFailedSessions += run.tally.actions;
    if (reports.count(run.failure->invariant) != 0) continue;
    const std::vector<Action> shrunk = Shrink(run.setup, run.actions, run.failure->invariant);
    const auto again = Replay(run.setup, shrunk);
    reports[run.failure->invariant] =
        Report(seed, session, run.setup, shrunk, again ? *again : *run.failure);
  }

  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("campaign seed %llu: %s; %llu actions in sessions that broke an invariant; %.1f s\n",
              static_cast<unsigned long long>(seed), tally.Summary().c_str(),
              static_cast<unsigned long long>(actionsInFailedSessions), seconds);
  for (const auto& [invariant, report] : reports) ADD_FAILURE() << report;
  // The campaign must reach the states it is meant to test.
  EXPECT_GT(tally.connects, 0u);
  EXPECT_GT(tally.runsStarted, 0u);
  EXPECT_GT(tally.filesLoaded, 0u);
  if (target >= kDefaultActions) {
    EXPECT_GT(tally.ticksInModal, 0u) << "no tick fell due while a box was open";
  }
}

// The shrinker keeps what the failure needs and drops the rest: here the
// "failure" is a Start clicked after a Connect.
TEST(Campaign, ShrinkingLeavesOnlyWhatTheFailureNeeds) {
  std::vector<Action> actions;
  for (int i = 0; i < 40; ++i) actions.push_back(act::Elapse(i));
  actions.insert(actions.begin() + 7, act::Click(ids::kConnect));
  actions.insert(actions.begin() + 30, act::Click(ids::kStart));
  int replays = 0;
  const auto fails = [&replays](const std::vector<Action>& candidate, std::size_t& at) {
    ++replays;
    bool connected = false;
    for (std::size_t i = 0; i < candidate.size(); ++i) {
      if (candidate[i].kind != ActionKind::kClick) continue;
      if (candidate[i].a == ids::kConnect) connected = true;
      if (candidate[i].a == ids::kStart && connected) {
        at = i + 1;
        return true;
      }
    }
    return false;
  };
  const std::vector<Action> shrunk = Shrink(actions, fails);
  ASSERT_EQ(shrunk.size(), 2u);
  EXPECT_EQ(ToCode(shrunk[0]), "act::Click(ids::kConnect)");
  EXPECT_EQ(ToCode(shrunk[1]), "act::Click(ids::kStart)");
  EXPECT_LT(replays, 200);
}

// Printed sessions are pasted as code: the texts must come out as the same
// bytes.
TEST(Campaign, ActionsPrintAsTheCodeThatMakesThem) {
  const struct {
    Action action;
    const char* code;
  } rows[] = {
      {act::TypeVoltage("\xEF\xBC\x91\"\\"), R"(act::TypeVoltage("\357\274\221\"\\"))"},
      {act::TypeStepTime(" 5\t"), R"(act::TypeStepTime(" 5\t"))"},
      {act::File(FileKind::kOverLimit, 3, 77), "act::File(FileKind::kOverLimit, 3, 77)"},
      {act::Fault("QMX42R_GetStatus", -1, 2, true), R"(act::Fault("QMX42R_GetStatus", -1, 2, true))"},
      {act::Edge(42001, false), "act::Edge(42001, false)"},
      {act::Click(ids::kModeStepFalling), "act::Click(ids::kModeStepFalling)"},
  };
  for (const auto& row : rows) EXPECT_EQ(ToCode(row.action), row.code);
  EXPECT_EQ(ToCode(SessionSetup{"42001:mode=1", 1000, 350}), R"(SessionSetup{"42001:mode=1", 1000, 350})");
}

// --- Fixed replays ---

// A tick falls due while "Step time Error!" is open during a run monitored
// with the unit Ready: it is taken after the box, and its own failure comes
// in a box of its own afterwards.
TEST(CampaignReplay, TickDuringAStepTimeErrorBox) {
  const SessionSetup setup{"42001:mode=1,steptime=1,steps=2.5,trigger=0", 1000, 350};
  const std::vector<Action> actions{
      act::Click(ids::kSearch),
      act::Click(ids::kConnect),
      act::TypeStepTime("0"),
      act::Click(ids::kStart),
      act::Fault("QMX42R_ReadStepCounter", 5, 1),
      act::Click(ids::kSetStepTime),
  };
  Tally tally;
  const auto failure = Replay(setup, actions, &tally);
  EXPECT_FALSE(failure) << (failure ? failure->invariant + ": " + failure->detail : "");
  EXPECT_GT(tally.deferredTicks, 0u);
  EXPECT_EQ(tally.messages, 2u);
}

// Found by the campaign (seed 20240612, session 928): a mode change while a
// run that had already ended was still followed showed the voltage of an
// earlier cancel as the direct output, while the unit held the run's last
// step.
TEST(CampaignReplay, ModeChangeWhileAnEndedRunIsFollowed) {
  const SessionSetup setup{
      "42001:mode=7,steptime=2,steps=-2.75,trigger=0;42002:mode=0,steptime=50,steps=-7.25|4.5|1.75|-1.25,trigger=0",
      3000, 0};
  const std::vector<Action> actions{
      act::Click(ids::kConnect),
      act::Click(ids::kModeTriggerRising),
      act::File(FileKind::kValues, 1, 466444637),
      act::Click(ids::kModePcStart),
      act::Click(ids::kWrite),
      act::Click(ids::kCancelProgram),
      act::Click(ids::kStart),
      act::Click(ids::kModeDirect),
  };
  EXPECT_EQ(ReplayFailure(setup, actions), "");
}

// Found by the campaign (seed 20240612, session 3288): the tick that noticed
// the end of a run after the mode had been changed to direct output forgot
// the voltage just output, while the readout still showed it.
TEST(CampaignReplay, TickAfterADirectOutputDuringAFollowedRun) {
  const SessionSetup setup{"42001:mode=3,steptime=1,steps=-6.5|-10|-3|-6.5,state=running,step=4,trigger=0;"
                           "42002:mode=1,steptime=1000,trigger=0;42003:mode=0,steptime=1,steps=-1|-1.75,trigger=0",
                           3000, 150};
  const std::vector<Action> actions{
      act::Click(ids::kSearch),
      act::Click(ids::kConnect),
      act::Click(ids::kModePcStart),
      act::Click(ids::kStart),
      act::Click(ids::kModeDirect),
      act::Click(ids::kOutput),
      act::Elapse(100),
  };
  EXPECT_EQ(ReplayFailure(setup, actions), "");
}

}  // namespace
}  // namespace qmx::campaign
