// The session every front end opens units through, against the simulated
// units and their call log: which unit it picks, how an open that meets a
// held unit is retried, what it closes, and how the run poll reads a run.
#include "device/unit_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "device/run_poll.h"
#include "tests/support/sim_control.h"

namespace qmx {
namespace {

using namespace std::chrono_literals;

// The fixture's control object and the sessions under test are given the same simulator library,
// so what a test configures through sim_ is what its sessions meet. That state outlives a single
// test, which is why both ends of the fixture reset it.
class UnitSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a
    // simulator that did not load.
    ASSERT_TRUE(sim_.Loaded());
    sim_.Reset();
    sim_.EnableCallLog(true);
  }
  void TearDown() override {
    sim_.ClearFaults();
    sim_.EnableCallLog(false);
    sim_.Reset();
  }

  // The entry points called since the last look, by name.
  std::vector<std::string> CallNames() {
    // Keeps each log line up to its first space; a line without one is kept whole, since substr
    // accepts npos. Reading also empties the log, so some tests call this only to discard earlier
    // entries.
    std::vector<std::string> names;
    for (const std::string& line : sim_.CallLogLines()) names.push_back(line.substr(0, line.find(' ')));
    sim_.ClearCallLog();
    return names;
  }

  static UnitSession MakeSession() { return UnitSession(QMX42R_TEST_DRIVER_LIBRARY, QMX42R_TEST_SIM_LIBRARY); }

  test::SimControl sim_{QMX42R_TEST_SIM_LIBRARY};
};

TEST_F(UnitSessionTest, PicksTheNamedUnitOrTheOnlyOneAndOtherwiseSaysWhy) {
  const struct {
    const char* name;
    const char* units;
    std::optional<std::int32_t> serial;
    // A failing row has openedSerial 0, which also skips the check after the session has ended.
    SessionFailure failure;
    std::int32_t openedSerial;  // when it opens
    std::string message;        // when it fails
    std::vector<std::int32_t> listed;
  } rows[] = {
      {"the only unit", "42001", std::nullopt, SessionFailure::kNone, 42001, "", {}},
      {"a named unit among several", "42001;42002;42003", 42002, SessionFailure::kNone, 42002, "", {}},
      {"several and none named", "42001;42002", std::nullopt, SessionFailure::kUnitNotChosen, 0,
       "several units are attached (42001, 42002)", {42001, 42002}},
      {"none attached", "", std::nullopt, SessionFailure::kNoUnit, 0, "no unit is attached", {}},
      {"a serial not attached", "42001", 42999, SessionFailure::kRefused, 0, "unit 42999: デバイスが見つかりません", {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(sim_.Configure(row.units));
    sim_.ClearCallLog();
    {
      // The session lives in an inner block so that its destructor has run before the unit is
      // tried again below.
      UnitSession session = MakeSession();
      const SessionError error = session.Open(row.serial);
      EXPECT_EQ(error.failure, row.failure);
      EXPECT_EQ(session.IsOpen(), row.failure == SessionFailure::kNone);
      if (row.failure == SessionFailure::kNone) {
        EXPECT_EQ(session.Serial(), row.openedSerial);
        // An open from outside the session must be refused here, which shows the unit is really
        // held and not merely reported as open.
        EXPECT_EQ(sim_.TryOpen(row.openedSerial), kResultCannotOpen);
      } else {
        EXPECT_EQ(error.message, row.message);
        EXPECT_EQ(error.serials, row.listed);
      }
      // The refused row carries the failing entry point and its code; its message is the serial
      // followed by the text ResultText gives for code 2.
      if (row.failure == SessionFailure::kRefused) {
        EXPECT_STREQ(error.call.call, "QMX42R_OpenBySerialNumber");
        EXPECT_EQ(error.call.code, kResultDeviceNotFound);
      }
    }
    // Whatever the session opened was closed when it ended.
    if (row.openedSerial != 0) {
      EXPECT_EQ(sim_.TryOpen(row.openedSerial), kResultSuccess);
    }
  }
}

TEST_F(UnitSessionTest, AnOpenThatMeetsAHeldUnitIsRetriedThenReportedAsTaken) {
  ASSERT_TRUE(sim_.Configure("42001"));
  UnitSession holder = MakeSession();
  ASSERT_FALSE(holder.Open(42001).Failed());
  sim_.ClearCallLog();

  UnitSession second = MakeSession();
  const auto began = std::chrono::steady_clock::now();
  const SessionError error = second.Open(42001, 100ms);
  // Only a lower bound is checked: the session must use up its 100 ms before it gives up, and the
  // number of tries within that time is left open, hence "at least 2" below.
  EXPECT_GE(std::chrono::steady_clock::now() - began, 100ms);
  EXPECT_EQ(error.failure, SessionFailure::kRefused);
  EXPECT_EQ(error.call.code, kResultCannotOpen);
  EXPECT_STREQ(error.call.call, "QMX42R_OpenBySerialNumber");
  EXPECT_EQ(error.message, "unit 42001: デバイスをオープンできません");
  const std::vector<std::string> calls = CallNames();
  EXPECT_GE(std::count(calls.begin(), calls.end(), std::string("QMX42R_OpenBySerialNumber")), 2) << "tried again";
  EXPECT_EQ(std::count(calls.begin(), calls.end(), std::string("QMX42R_Close")), 0) << "nothing opened, nothing closed";

  // Another kind of refusal is not retried.
  sim_.InjectFault("QMX42R_OpenBySerialNumber", kResultCommunication, 1);
  // The holder still has the unit, so a second try would be logged and would answer
  // kResultCannotOpen. One log entry and the injected code show that the 10 s allowance was not
  // used.
  EXPECT_EQ(second.Open(42001, 10s).call.code, kResultCommunication);
  EXPECT_EQ(CallNames(), (std::vector<std::string>{"QMX42R_OpenBySerialNumber"}));
}

TEST_F(UnitSessionTest, AnOpenGetsTheUnitOnceItsHolderLetsGo) {
  ASSERT_TRUE(sim_.Configure("42001"));
  UnitSession holder = MakeSession();
  ASSERT_FALSE(holder.Open(42001).Failed());

  UnitSession second = MakeSession();
  std::thread release([&holder] {
    std::this_thread::sleep_for(50ms);
    holder.Close();
  });
  const SessionError error = second.Open(42001, 5s);
  // Joined before the checks: the thread uses holder by reference, and destroying a thread that is
  // still joinable ends the program.
  release.join();
  EXPECT_FALSE(error.Failed()) << error.message;
  EXPECT_TRUE(second.IsOpen());
}

TEST_F(UnitSessionTest, CloseAndReopenTheSameUnit) {
  ASSERT_TRUE(sim_.Configure("42001;42002"));
  UnitSession session = MakeSession();
  // Nothing opened yet: nothing to reopen, nothing to close.
  EXPECT_EQ(session.Reopen().code, kResultDeviceNotFound);
  EXPECT_TRUE(session.Close().Ok());
  ASSERT_FALSE(session.Open(42002).Failed());
  sim_.ClearCallLog();

  EXPECT_TRUE(session.Close().Ok());
  EXPECT_FALSE(session.IsOpen());
  EXPECT_EQ(CallNames(), (std::vector<std::string>{"QMX42R_Close"}));
  EXPECT_TRUE(session.Close().Ok());
  // TryOpen does not keep the unit, or the Reopen below would be refused. The log is then emptied
  // so that only the reopens are counted.
  EXPECT_EQ(sim_.TryOpen(42002), kResultSuccess) << "let go";
  CallNames();

  // Reopen takes no serial, so the session must remember 42002 across Close; with two units
  // attached it cannot fall back on the only one.
  EXPECT_TRUE(session.Reopen().Ok());
  EXPECT_EQ(session.Serial(), 42002);
  // A second reopen while open calls nothing.
  EXPECT_TRUE(session.Reopen().Ok());
  EXPECT_EQ(CallNames(), (std::vector<std::string>{"QMX42R_OpenBySerialNumber"}));
  EXPECT_EQ(sim_.TryOpen(42002), kResultCannotOpen) << "held again";
}

TEST_F(UnitSessionTest, AMissingLibraryIsAnInstallationErrorAndCallsNothing) {
  ASSERT_TRUE(sim_.Configure("42001"));
  sim_.ClearCallLog();
  // Constructing a session with an unusable library does not fail; Open and ListSerials report it.
  // A library that loads but lacks an entry point is treated like a missing one.
  const struct {
    const char* name;
    const char* driver;
    const char* device;
  } rows[] = {
      {"no driver", QMX42R_TEST_MISSING_LIBRARY, QMX42R_TEST_SIM_LIBRARY},
      {"no device library", QMX42R_TEST_DRIVER_LIBRARY, QMX42R_TEST_MISSING_LIBRARY},
      {"a device library without an entry point", QMX42R_TEST_DRIVER_LIBRARY, QMX42R_TEST_NO_CANCEL_LIBRARY},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    UnitSession session(row.driver, row.device);
    const SessionError error = session.Open(std::nullopt);
    EXPECT_EQ(error.failure, SessionFailure::kNotInstalled);
    // rfind with position 0 matches only at the start, so this pins the prefix and leaves the
    // detail after it free.
    EXPECT_EQ(error.message.rfind("QMX-42Rがインストールできていません: ", 0), 0u) << error.message;
    // Starts non-empty, so the check below proves that the list is cleared even when the call
    // fails.
    std::vector<std::int32_t> serials{1};
    EXPECT_EQ(session.ListSerials(serials).failure, SessionFailure::kNotInstalled);
    EXPECT_TRUE(serials.empty());
  }
  EXPECT_TRUE(CallNames().empty());
}

TEST_F(UnitSessionTest, SessionsOnSeveralThreadsEachKeepTheirOwnUnit) {
  ASSERT_TRUE(sim_.Configure("42001;42002;42003;42004"));
  const std::int32_t serials[] = {42001, 42002, 42003, 42004};
  // Sized before the threads start, and each thread writes only its own element, so no lock is
  // needed; the main thread reads them after the joins.
  std::vector<std::string> failures(std::size(serials));
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < std::size(serials); ++i) {
    threads.emplace_back([&, i] {
      for (int round = 0; round < 50; ++round) {
        UnitSession session = MakeSession();
        if (const SessionError e = session.Open(serials[i]); e.Failed()) {
          failures[i] = e.message;
          return;
        }
        // Units get the modes 1 to 4, one each, so a handle mixed up between threads would read
        // back another unit's mode.
        const auto wanted = static_cast<std::uint8_t>(i + 1);
        std::uint8_t mode = 0;
        if (session.OpenUnit().SetOutputMode(wanted).Failed() || session.OpenUnit().GetOutputMode(mode).Failed() ||
            mode != wanted) {
          failures[i] = "mode not kept";
          return;
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (std::size_t i = 0; i < std::size(serials); ++i) {
    EXPECT_EQ(failures[i], "") << serials[i];
    EXPECT_EQ(sim_.TryOpen(serials[i]), kResultSuccess) << "closed";
  }
}

TEST_F(UnitSessionTest, ARunPollReadsStatusThenCounterAndStopsAtTheFirstRefusal) {
  // With the manual clock the run moves only on AdvanceMs, which makes the counter exact: 15 ms
  // into steps of 10 ms, one step is over and the second is running, so it reads 2.
  sim_.UseManualClock(true);
  ASSERT_TRUE(sim_.Configure("42001:mode=1,steptime=10,steps=1|2|3"));
  UnitSession session = MakeSession();
  ASSERT_FALSE(session.Open(42001).Failed());
  ASSERT_TRUE(session.OpenUnit().Start().Ok());
  sim_.AdvanceMs(15);
  sim_.ClearCallLog();

  RunPoll poll = PollRun(session.OpenUnit());
  EXPECT_TRUE(poll.result.Ok());
  EXPECT_EQ(poll.status, kStatusRunning);
  EXPECT_EQ(poll.counter, 2);
  EXPECT_FALSE(poll.RunOver());
  EXPECT_EQ(CallNames(), (std::vector<std::string>{"QMX42R_GetStatus", "QMX42R_ReadStepCounter"}));

  // The fault lasts for one call: the next poll reads the status normally again.
  sim_.InjectFault("QMX42R_GetStatus", kResultCommunication, 1);
  poll = PollRun(session.OpenUnit());
  EXPECT_STREQ(poll.result.call, "QMX42R_GetStatus");
  EXPECT_EQ(poll.result.code, kResultCommunication);
  EXPECT_EQ(CallNames(), (std::vector<std::string>{"QMX42R_GetStatus"})) << "no counter after a failed status";

  sim_.InjectFault("QMX42R_ReadStepCounter", kResultExecution, 1);
  poll = PollRun(session.OpenUnit());
  EXPECT_STREQ(poll.result.call, "QMX42R_ReadStepCounter");
  EXPECT_EQ(poll.result.Number(), 7);
  // The status read before the refused counter is kept in the result.
  EXPECT_EQ(poll.status, kStatusRunning);
  CallNames();

  // The clock now stands at 115 ms, well past the 30 ms that three steps take.
  sim_.AdvanceMs(100);
  poll = PollRun(session.OpenUnit());
  EXPECT_TRUE(poll.result.Ok());
  EXPECT_EQ(poll.status, kStatusReady);
  EXPECT_TRUE(poll.RunOver());
}

}  // namespace
}  // namespace qmx
