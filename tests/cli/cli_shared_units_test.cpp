// Several processes on one set of simulated units (QMX42R_SIM_STATE): what
// one `qmx42r` does, another sees; the window and the command line share a
// unit; a command following a run lets others open the unit between its
// polls; and a run whose follower dies goes on.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/control_ids.h"
#include "tests/cli/cli_process.h"
#include "tests/cli/cli_test_support.h"
#include "tests/support/environment.h"
#include "tests/support/tool_harness.h"

namespace qmx::test {
namespace {

using Lines = std::vector<std::string>;

// A state file of this test's own; the first process that loads the
// simulated library with it makes it from its QMX42R_SIM_UNITS.
std::string FreshStateFile(const std::string& name) { return TemporaryFile(name + ".keep", "") + ".state"; }

CliRun SharedCli(const Lines& args, const std::string& units, const std::string& state) {
  CliRun run = Cli(args, units);
  run.sim["QMX42R_SIM_STATE"] = state;
  return run;
}

// "key: value" of a text output.
std::string Field(const std::string& out, const std::string& key) {
  for (const std::string& line : SplitLines(out)) {
    if (line.rfind(key + ": ", 0) == 0) return line.substr(key.size() + 2);
  }
  return "(no " + key + ")";
}

constexpr const char* kAlreadyOpen =
    "qmx42r status: unit 7: デバイスをオープンできません (QMX42R_OpenBySerialNumber, result code 3)\n";

// A unit waiting for its trigger, which never comes by itself, and the
// interrupt to send once a follower shows it waiting.
constexpr const char* kWaitingUnit = "7:mode=2,steps=1|2|3,state=waiting,trigger=0";
InterruptWhen WhenWaiting(int signal) {
  return [signal](const std::string& out) { return out.find("Waiting  step 0/3") != std::string::npos ? signal : 0; };
}

// These two hold the units' clock (a harness's manual clock stands still
// for every process on the state file) and move it by hand: what each
// process sees is then the step the test put the run at, however long the
// processes take to start.
TEST(CliSharedUnits, ARunStartedByOneProcessIsSeenAndFollowedByOthers) {
  const std::string state = FreshStateFile("run");
  SetEnv("QMX42R_SIM_STATE", state);
  const std::string units = "7";
  SetEnv("QMX42R_SIM_UNITS", units);  // the file made from it (Wine cannot replace a file held open)
  {
    ToolHarness tool(ToolHarness::UnitsFromTheSettings{});
    const std::string file = TemporaryFile("shared-run.csv", "1\n2\n3\n4\n");
    for (const Lines& setup :
         {Lines{"mode", "pc"}, Lines{"steptime", "1500"}, Lines{"write", file}, Lines{"start"}}) {
      const CliResult r = RunCli(SharedCli(setup, units, state));
      ASSERT_EQ(r.exitCode, 0) << setup[0] << ": " << r.err;
    }
    // `start` has ended and closed the unit; the run goes on.
    tool.sim.AdvanceMs(1600);
    const CliResult status = RunCli(SharedCli({"status"}, units, state));
    ASSERT_EQ(status.exitCode, 0) << status.err;
    EXPECT_EQ(Field(status.out, "status"), "3 Running");
    EXPECT_EQ(Field(status.out, "mode"), "1 PC start");
    EXPECT_EQ(Field(status.out, "step time"), "1500 ms");
    EXPECT_EQ(Field(status.out, "steps"), "4");
    EXPECT_EQ(Field(status.out, "counter"), "2");

    // A third process follows the same run from where it is to its end,
    // which the clock reaches once the process has shown the first step.
    bool moved = false;
    const CliResult wait = RunCli(SharedCli({"wait"}, units, state), [&](const std::string& out) {
      if (!moved && out.find("Running  step 2/4") != std::string::npos) {
        tool.sim.AdvanceMs(3 * 1500);
        moved = true;
      }
      return 0;
    });
    ASSERT_EQ(wait.exitCode, 0) << wait.err;
    const Lines lines = SplitLines(wait.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front().rfind("Running  step 2/4", 0), 0u) << wait.out;
    EXPECT_EQ(lines.back(), "Ready  step 4/4  100%");
  }
  UnsetEnv("QMX42R_SIM_STATE");
  UnsetEnv("QMX42R_SIM_UNITS");
}

// A command that follows a run holds the unit only while it reads it, so
// another process can look at the same run meanwhile.
TEST(CliSharedUnits, ARunFollowedInOneProcessIsSeenByStatusInAnother) {
  const std::string state = FreshStateFile("during");
  SetEnv("QMX42R_SIM_STATE", state);
  SetEnv("QMX42R_SIM_UNITS", "7");
  {
    ToolHarness tool(ToolHarness::UnitsFromTheSettings{});
    const std::string file = TemporaryFile("shared-during.csv", "1\n2\n3\n");
    CliResult during;
    bool second = false;
    const CliResult run = RunCli(SharedCli({"run", file, "--mode", "pc", "--steptime", "1000"}, "7", state),
                                 [&](const std::string& out) {
                                   if (!second && out.find("step 1/3") != std::string::npos) {
                                     tool.sim.AdvanceMs(1000);
                                     second = true;
                                   } else if (out.find("step 2/3") != std::string::npos && during.exitCode < 0) {
                                     during = RunCli(SharedCli({"status"}, "7", state));
                                     tool.sim.AdvanceMs(2000);
                                   }
                                   return 0;
                                 });
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // When one of its polls falls in the moment that `status` holds the unit,
    // `run` says so once and goes on; nothing else may be said.
    const std::string taken =
        "qmx42r run: unit 7 is open in another program; the run is followed again once it is free\n";
    EXPECT_TRUE(run.err.empty() || run.err == taken) << run.err;
    ASSERT_EQ(during.exitCode, 0) << during.err;
    EXPECT_EQ(Field(during.out, "status"), "3 Running");
    EXPECT_EQ(Field(during.out, "mode"), "1 PC start");
    EXPECT_EQ(Field(during.out, "steps"), "3");
    EXPECT_EQ(Field(during.out, "counter"), "2");
    // Once `run` has ended, its unit is free and shows the finished run.
    const CliResult after = RunCli(SharedCli({"status"}, "7", state));
    EXPECT_EQ(after.exitCode, 0) << after.err;
    EXPECT_EQ(Field(after.out, "status"), "1 Ready");
    EXPECT_EQ(Field(after.out, "counter"), "3");
  }
  UnsetEnv("QMX42R_SIM_STATE");
  UnsetEnv("QMX42R_SIM_UNITS");
}

// A follower killed (no handler runs) makes no cancel: the run goes on, and
// the unit is free. (A process killed while it holds a unit frees it at once:
// the simulated library's own tests kill a peer process in the middle of its
// calls.)
TEST(CliSharedUnits, AKilledFollowerLeavesTheRunAndTheUnitFree) {
  const std::string state = FreshStateFile("killed");
  const CliResult killed = RunCli(SharedCli({"wait"}, kWaitingUnit, state), WhenWaiting(kKill));
  EXPECT_EQ(killed.signal, kKill);
  for (const std::string& line : killed.log) EXPECT_EQ(line.find("QMX42R_Cancel"), std::string::npos);
  const CliResult afterKill = RunCli(SharedCli({"status"}, kWaitingUnit, state));
  EXPECT_EQ(afterKill.exitCode, 0) << afterKill.err;
  EXPECT_EQ(Field(afterKill.out, "status"), "2 Waiting");
}

// Ctrl-C on a follower cancels the run on the unit itself, which another
// process then finds Ready.
TEST(CliSharedUnits, CtrlCOnAFollowerCancelsTheRunForEveryone) {
  const std::string state = FreshStateFile("interrupted");
  const CliResult interrupted = RunCli(SharedCli({"wait"}, kWaitingUnit, state), WhenWaiting(kCtrlC));
  EXPECT_EQ(interrupted.exitCode, 130);
  const CliResult afterCtrlC = RunCli(SharedCli({"status"}, kWaitingUnit, state));
  EXPECT_EQ(afterCtrlC.exitCode, 0) << afterCtrlC.err;
  EXPECT_EQ(Field(afterCtrlC.out, "status"), "1 Ready");
  EXPECT_EQ(Field(afterCtrlC.out, "counter"), "0");
}

// The window's own code (the dialog on a scripted window, bound through its
// real binding) and `qmx42r` on one state file.
TEST(CliSharedUnits, TheWindowAndTheCommandLineShareAUnit) {
  const std::string state = FreshStateFile("window");
  // The simulated library reads its settings when it is loaded, which the
  // harness does below.
  // It makes the file from QMX42R_SIM_UNITS, as every process would; a
  // configure would replace the file, which Wine cannot do while others hold
  // it open.
  SetEnv("QMX42R_SIM_STATE", state);
  const std::string units = "7:mode=0,steptime=500,steps=1|2|3";
  SetEnv("QMX42R_SIM_UNITS", units);
  {
    ToolHarness tool(ToolHarness::UnitsFromTheSettings{});  // its manual clock stands still for every process
    tool.ConnectTo(7);
    const CliResult held = RunCli(SharedCli({"status"}, units, state));
    EXPECT_EQ(held.exitCode, 1);
    EXPECT_EQ(held.err, kAlreadyOpen);

    tool.Click(ids::kDisconnect);
    const CliResult mode = RunCli(SharedCli({"mode", "trigger-rising"}, units, state));
    EXPECT_EQ(mode.exitCode, 0) << mode.err;

    // The window finds what the command line set, and starts a run.
    tool.ConnectTo(7);
    EXPECT_EQ(tool.State().outputMode, 2);
    EXPECT_EQ(tool.State().stepTimeMs, 500);
    tool.Click(ids::kStart);
    EXPECT_EQ(tool.State().deviceStatus, 2);
    tool.Click(ids::kDisconnect);  // closing leaves the run waiting

    const CliResult waiting = RunCli(SharedCli({"status"}, units, state));
    EXPECT_EQ(waiting.exitCode, 0) << waiting.err;
    EXPECT_EQ(Field(waiting.out, "status"), "2 Waiting");
    EXPECT_EQ(Field(waiting.out, "mode"), "2 Trigger start rising");

    // The trigger edge reaches the one unit everyone sees.
    ASSERT_TRUE(tool.sim.SendEdge(7, true));
    const CliResult running = RunCli(SharedCli({"status"}, units, state));
    EXPECT_EQ(Field(running.out, "status"), "3 Running");
    EXPECT_EQ(Field(running.out, "counter"), "1");

    const CliResult cancel = RunCli(SharedCli({"cancel"}, units, state));
    EXPECT_EQ(cancel.exitCode, 0) << cancel.err;
    tool.ConnectTo(7);
    EXPECT_EQ(tool.State().deviceStatus, 1);
  }
  UnsetEnv("QMX42R_SIM_STATE");
  UnsetEnv("QMX42R_SIM_UNITS");
}

// These two read the command's terminal as it runs (its progress line and
// its notes arrive there together); Windows has no pseudo-terminal for them.
#ifndef _WIN32
// Connects the window to the unit, again and again while a follower's poll
// holds it: until a deadline rather than for a number of attempts, which a
// slow moment of the machine can use up.
bool ConnectBeforeTheDeadline(ToolHarness& tool, std::int32_t serial) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!tool.TryConnectTo(serial)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
  }
  return true;
}

// The window may take a unit whose run a command follows: the command says
// so once and goes on when the window lets it go, here with the run the
// window cancelled.
TEST(CliSharedUnits, TheWindowTakesAUnitWhoseRunIsFollowedAndGivesItBack) {
  const std::string state = FreshStateFile("taken");
  SetEnv("QMX42R_SIM_STATE", state);
  const std::string units = "7:mode=2,steps=1|2|3,state=waiting,trigger=0";
  {
    ToolHarness tool(units);
    enum class Stage { kWaiting, kTaken, kGivenBack } stage = Stage::kWaiting;
    const CliResult wait = RunCliOnTerminal(SharedCli({"wait"}, units, state), 100, [&](const std::string& out) {
      if (stage == Stage::kWaiting && out.find("waiting for a rising trigger edge") != std::string::npos) {
        // The command lets go of the unit before it shows a reading, but a
        // slow moment here can meet its next poll: then try again.
        EXPECT_TRUE(ConnectBeforeTheDeadline(tool, 7));
        stage = Stage::kTaken;
      } else if (stage == Stage::kTaken && out.find("is open in another program") != std::string::npos) {
        EXPECT_EQ(tool.State().deviceStatus, 2);
        tool.Click(ids::kCancelProgram);
        tool.Click(ids::kDisconnect);
        stage = Stage::kGivenBack;
      }
      return 0;
    });
    EXPECT_EQ(stage, Stage::kGivenBack) << wait.out;
    EXPECT_EQ(wait.exitCode, 0) << wait.out;
    const std::string note = "qmx42r wait: unit 7 is open in another program; the run is followed again once it is free";
    const std::size_t at = wait.out.find(note);
    ASSERT_NE(at, std::string::npos) << wait.out;
    EXPECT_EQ(wait.out.find(note, at + 1), std::string::npos) << "said more than once:\n" << wait.out;
    // The command ended because the window's cancel ended the run.
    const CliResult after = RunCli(SharedCli({"status"}, units, state));
    EXPECT_EQ(Field(after.out, "status"), "1 Ready");
    EXPECT_EQ(Field(after.out, "counter"), "0");
  }
  UnsetEnv("QMX42R_SIM_STATE");
}

// Ctrl-C while another program holds the unit: the command cannot cancel
// the run and says so rather than claim it did.
TEST(CliSharedUnits, CtrlCWhileTheWindowHoldsTheUnitLeavesTheRunAndSaysSo) {
  const std::string state = FreshStateFile("held");
  SetEnv("QMX42R_SIM_STATE", state);
  const std::string units = "7:mode=2,steps=1|2|3,state=waiting,trigger=0";
  {
    ToolHarness tool(units);
    bool taken = false;
    const CliResult wait = RunCliOnTerminal(SharedCli({"wait"}, units, state), 100, [&](const std::string& out) {
      if (!taken && out.find("waiting for a rising trigger edge") != std::string::npos) {
        taken = ConnectBeforeTheDeadline(tool, 7);
        return 0;
      }
      return taken && out.find("is open in another program") != std::string::npos ? SIGINT : 0;
    });
    ASSERT_TRUE(taken);
    EXPECT_EQ(wait.exitCode, 1) << wait.out;
    EXPECT_NE(wait.out.find("qmx42r wait: interrupted, but unit 7 is open in another program: the run was not "
                            "cancelled\r\n"),
              std::string::npos)
        << wait.out;
    for (const std::string& line : wait.log) EXPECT_EQ(line.find("QMX42R_Cancel"), std::string::npos);
    EXPECT_EQ(tool.State().deviceStatus, 2);
  }
  UnsetEnv("QMX42R_SIM_STATE");
}

#endif  // _WIN32

}  // namespace
}  // namespace qmx::test
