// The randomized operator campaign, and the sessions it found as fixed
// replays.
//
// Two legs: one from a fixed seed, the same sessions every run, so that a
// fault once found stays found; and one from a new seed every run, printed
// before its first action with the command that plays it again. Settings:
// QMX42R_CAMPAIGN_ACTIONS (actions per leg), QMX42R_CAMPAIGN_SECONDS (no
// session starts after this), QMX42R_CAMPAIGN_SEED (the new-seed leg's seed),
// QMX42R_CAMPAIGN_SESSION (that leg plays only this session), and
// QMX42R_CAMPAIGN_LOG (a file each leg appends its summary line to).
#include <gtest/gtest.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#include "commands/run_monitor.h"
#include "core/control_ids.h"
#include "tests/campaign/operator_campaign.h"

namespace qmx::campaign {
namespace {

#ifdef QMX42R_CAMPAIGN_SANITIZED
constexpr std::uint64_t kDefaultActions = 6000;
constexpr std::uint64_t kDefaultNewSeedActions = 3000;
constexpr int kActionBudgetSeconds = 120;
#else
constexpr std::uint64_t kDefaultActions = 30000;
constexpr std::uint64_t kDefaultNewSeedActions = 20000;
constexpr int kActionBudgetSeconds = 30;
#endif
constexpr std::uint64_t kDefaultSeconds = 300;  // well within the test's CTest timeout
constexpr std::uint64_t kFixedSeed = 20240612;
constexpr std::size_t kMaxSessionActions = 400;

std::optional<std::uint64_t> FromEnvironment(const char* name) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return std::nullopt;
  std::uint64_t value = 0;
  const char* const last = text + std::char_traits<char>::length(text);
  const auto [end, ec] = std::from_chars(text, last, value);
  if (ec != std::errc{} || end != last) {
    ADD_FAILURE() << name << "=" << text << " is not a whole number";
    return std::nullopt;
  }
  return value;
}

// Ends the process with the leg's seed and session when no action finishes
// within the budget: a hang would otherwise be cut by the test's timeout
// with nothing to replay.
class Watchdog {
 public:
  explicit Watchdog(std::string replay) : replay_(std::move(replay)), thread_([this] { Watch(); }) {}
  ~Watchdog() {
    {
      const std::lock_guard lock(mutex_);
      done_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;
  std::atomic<std::uint64_t> session{0};

 private:
  void Watch() {
    std::unique_lock lock(mutex_);
    std::uint64_t seen = actionsBegun.load();
    while (!wake_.wait_for(lock, std::chrono::seconds(kActionBudgetSeconds), [this] { return done_; })) {
      const std::uint64_t now = actionsBegun.load();
      if (now == seen) {
        std::fprintf(stderr, "HANG: no campaign action finished within %d s, in session %llu; replay: %s\n",
                     kActionBudgetSeconds, static_cast<unsigned long long>(session.load()), replay_.c_str());
        std::fflush(stderr);
        std::abort();
      }
      seen = now;
    }
  }
  std::string replay_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  std::thread thread_;
};

struct Leg {
  const char* name;
  std::uint64_t seed;
  std::uint64_t target;   // actions
  std::uint64_t seconds;  // no session starts after this
  std::string replay;     // the command that plays the leg again
  std::optional<std::uint64_t> onlySession;
};

Tally PlayLeg(const Leg& leg) {
  std::printf("campaign %s: seed %llu, %llu actions; replay: %s\n", leg.name,
              static_cast<unsigned long long>(leg.seed), static_cast<unsigned long long>(leg.target),
              leg.replay.c_str());
  std::fflush(stdout);
  const auto started = std::chrono::steady_clock::now();
  const auto elapsed = [&started] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  };
  Watchdog watchdog(leg.replay);
  Tally tally;
  std::map<std::string, std::string> reports;  // the first failure of each invariant
  std::uint64_t actionsInFailedSessions = 0;
  bool outOfTime = false;
  std::uint64_t session = leg.onlySession.value_or(0);
  for (; tally.actions < leg.target; ++session) {
    if (elapsed() > static_cast<double>(leg.seconds)) {
      outOfTime = true;
      break;
    }
    watchdog.session = session;
    // Each session draws from its own stream and room, so that the seed and
    // session number are all it takes to play it again.
    std::seed_seq sequence{leg.seed, session};
    std::mt19937_64 rng(sequence);
    Exploration run = Explore(rng, kMaxSessionActions);
    tally.Add(run.tally);
    if (run.failure) {
      actionsInFailedSessions += run.tally.actions;
      if (reports.count(run.failure->invariant) == 0) {
        const std::vector<Action> shrunk = Shrink(run.setup, run.actions, run.failure->invariant);
        const auto again = Replay(run.setup, shrunk);
        if (again && again->invariant == run.failure->invariant) {
          reports[run.failure->invariant] = Report(leg.seed, session, run.setup, shrunk, *again);
        } else {
          // A session that breaks an invariant only when explored is itself a
          // fault (of the campaign or of the tool's determinism).
          reports[run.failure->invariant] =
              "NOT REPRODUCED by replaying the session: " + Report(leg.seed, session, run.setup, run.actions, *run.failure);
        }
      }
    }
    if (leg.onlySession) break;
  }
  char summary[160];
  std::snprintf(summary, sizeof summary, "%.1f s%s", elapsed(), outOfTime ? ", stopped by the time budget" : "");
  const std::string line = std::string("campaign ") + leg.name + " seed " + std::to_string(leg.seed) + ": " +
                           tally.Summary() + "; " + std::to_string(actionsInFailedSessions) +
                           " actions in sessions that broke an invariant; " + summary;
  std::printf("%s\n", line.c_str());
  if (const char* log = std::getenv("QMX42R_CAMPAIGN_LOG"); log != nullptr && *log != '\0') {
    if (std::FILE* f = std::fopen(log, "a")) {
      std::fprintf(f, "%s\n", line.c_str());
      std::fclose(f);
    }
  }
  for (const auto& [invariant, report] : reports) ADD_FAILURE() << report;
  return tally;
}

std::string ThisProgram() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return std::string(::testing::internal::GetArgvs().front()) + " --gtest_filter=" + info->test_suite_name() + "." +
         info->name();
}

std::string StateFilePrefix() {
  const char* state = std::getenv("QMX42R_SIM_STATE");
  return state != nullptr && *state != '\0' ? std::string("QMX42R_SIM_STATE=") + state + " " : std::string();
}

// The same sessions every run: a regression leg.
TEST(Campaign, RandomSessionsFromTheFixedSeed) {
  const std::uint64_t target = FromEnvironment("QMX42R_CAMPAIGN_ACTIONS").value_or(kDefaultActions);
  const std::uint64_t seconds = FromEnvironment("QMX42R_CAMPAIGN_SECONDS").value_or(kDefaultSeconds);
  const std::string replay = StateFilePrefix() + "QMX42R_CAMPAIGN_ACTIONS=" + std::to_string(target) + " " + ThisProgram();
  const Tally tally = PlayLeg({"fixed-seed leg", kFixedSeed, target, seconds, replay, std::nullopt});
  // The campaign must reach the states it is meant to test.
  EXPECT_GT(tally.connects, 0u);
  EXPECT_GT(tally.runsStarted, 0u);
  EXPECT_GT(tally.filesLoaded, 0u);
  if (tally.actions >= kDefaultActions) {
    EXPECT_GT(tally.ticksInModal, 0u) << "no tick fell due while a box was open";
  }
}

// New ground every run: a seed of its own, printed before the first action.
TEST(Campaign, RandomSessionsFromANewSeed) {
  const std::uint64_t target = FromEnvironment("QMX42R_CAMPAIGN_ACTIONS").value_or(kDefaultNewSeedActions);
  const std::uint64_t seconds = FromEnvironment("QMX42R_CAMPAIGN_SECONDS").value_or(kDefaultSeconds);
  const std::uint64_t seed = FromEnvironment("QMX42R_CAMPAIGN_SEED").value_or([] {
    std::random_device device;
    return (static_cast<std::uint64_t>(device()) << 32) | device();
  }());
  const auto only = FromEnvironment("QMX42R_CAMPAIGN_SESSION");
  const std::string replay = StateFilePrefix() + "QMX42R_CAMPAIGN_SEED=" + std::to_string(seed) +
                             " QMX42R_CAMPAIGN_ACTIONS=" + std::to_string(target) + " " + ThisProgram() +
                             "  (one session: add QMX42R_CAMPAIGN_SESSION=<n>)";
  const Tally tally = PlayLeg({"new-seed leg", seed, target, seconds, replay, only});
  EXPECT_GT(tally.actions, 0u);
}

// A fault planted in the tool (a tick that no longer reads the unit's
// status, so the tool never sees a run end) is found by the campaign from
// the unit's side, and shrunk to a session short enough to read, which
// breaks the same invariant with the fault and none without it.
TEST(Campaign, FindsAndShrinksAPlantedFault) {
  // A seed whose sixth session finds it after 37 actions, so that the test
  // stays cheap under the sanitizers.
  constexpr std::uint64_t kPlantedSeed = 11;
  struct Planted {
    Planted() { fault_injection::tickSkipsStatusRead = true; }
    ~Planted() { fault_injection::tickSkipsStatusRead = false; }
  };
  std::optional<Exploration> found;
  std::uint64_t session = 0;
  {
    const Planted planted;
    for (; session < 300 && !found; ++session) {
      std::seed_seq sequence{kPlantedSeed, session};
      std::mt19937_64 rng(sequence);
      Exploration run = Explore(rng, kMaxSessionActions);
      if (run.failure) found = std::move(run);
    }
  }
  ASSERT_TRUE(found) << "no session in " << session << " found the planted fault";
  std::vector<Action> shrunk;
  std::optional<Failure> again;
  {
    const Planted planted;
    shrunk = Shrink(found->setup, found->actions, found->failure->invariant);
    again = Replay(found->setup, shrunk);
  }
  ASSERT_TRUE(again) << "the shrunk session no longer fails";
  EXPECT_EQ(again->invariant, found->failure->invariant);
  EXPECT_LE(shrunk.size(), 8u) << Report(kPlantedSeed, session - 1, found->setup, shrunk, *again);
  EXPECT_LT(shrunk.size(), found->actions.size());
  EXPECT_EQ(ReplayFailure(found->setup, shrunk), "") << "the shrunk session fails without the fault too";
  std::printf("planted fault: session %llu broke %s after %zu actions, shrunk to %zu\n",
              static_cast<unsigned long long>(session - 1), found->failure->invariant.c_str(), found->actions.size(),
              shrunk.size());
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
