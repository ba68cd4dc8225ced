// Ctrl-C at `qmx42r` as the unit itself sees it: the simulated units kept in
// a state file, read by this process while and after the command runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cli/cli_process.h"
#include "tests/cli/cli_test_support.h"
#include "tests/support/environment.h"
#include "tests/support/tool_harness.h"

namespace qmx::test {
namespace {

CliRun SharedCli(const std::vector<std::string>& args, const std::string& units, const std::string& state) {
  CliRun run = Cli(args, units);
  run.sim["QMX42R_SIM_STATE"] = state;
  return run;
}

// The units of one test in a state file of its own, for this process (the
// harness, which loads the simulated library now) and the commands it runs.
class SharedUnits {
 public:
  SharedUnits(const std::string& name, const std::string& units)
      : units_(units), state_(TemporaryFile(name + ".keep", "") + ".state") {
    SetEnv("QMX42R_SIM_STATE", state_);
  }
  ~SharedUnits() { UnsetEnv("QMX42R_SIM_STATE"); }
  CliRun Run(const std::vector<std::string>& args) const { return SharedCli(args, units_, state_); }
  const std::string& Units() const { return units_; }

 private:
  std::string units_;
  std::string state_;
};

TEST(CliInterrupt, CtrlCDuringARunningSequenceLeavesTheUnitAtZeroVoltsAndReady) {
  const SharedUnits shared("running", "7");
  ToolHarness tool(shared.Units());  // its clock stands still: the first step lasts
  const std::string file = TemporaryFile("interrupt-running.csv", "2.5\n-4\n6\n");
  for (const bool json : {false, true}) {
    SCOPED_TRACE(json ? "--json" : "text");
    std::vector<std::string> args = {"run", file, "--mode", "pc", "--steptime", "60000"};
    if (json) args.push_back("--json");
    double outputWhenPressed = 0.0;
    SimControl::UnitState whenPressed;
    const CliResult r = RunCli(shared.Run(args), [&](const std::string& out) {
      const bool running = out.find(json ? "\"statusName\":\"Running\"" : "Running  step 1/3") != std::string::npos;
      if (!running) return 0;
      outputWhenPressed = tool.sim.OutputVoltage(7);
      whenPressed = tool.sim.State(7);
      return kCtrlC;
    });
    EXPECT_EQ(r.exitCode, 130) << r.err;
    EXPECT_EQ(r.err, "qmx42r run: interrupted: the run was cancelled (output 0 V)\n");
    // Running its first step when Ctrl-C came; at 0 V and Ready after it.
    EXPECT_EQ(outputWhenPressed, 2.5);
    EXPECT_EQ(whenPressed, (SimControl::UnitState{1, 3, 60000, 1}));
    EXPECT_EQ(tool.sim.OutputVoltage(7), 0.0);
    EXPECT_EQ(tool.sim.State(7), (SimControl::UnitState{1, 1, 60000, 0}));
    EXPECT_EQ(tool.sim.StepMemory(7), (std::vector<double>{2.5, -4, 6}));
    if (json) {
      const std::vector<std::string> lines = SplitLines(r.out);
      ASSERT_FALSE(lines.empty());
      EXPECT_EQ(lines.back(), "{\"command\":\"run\",\"ok\":false,\"exitCode\":130,\"message\":\"interrupted: the run "
                              "was cancelled (output 0 V)\"}");
    }
  }
}

#ifndef _WIN32
// Ctrl-C pressed before the command reaches the unit (pending when the
// program lets SIGINT in): nothing is set or started, the unit is found as
// it was, and the command exits with 130, in JSON with --json.
TEST(CliInterrupt, CtrlCBeforeTheStartLeavesTheUnitAsItWas) {
  const SharedUnits shared("before", "7:mode=1,steptime=100,steps=1|2");
  ToolHarness tool(shared.Units());
  const std::string file = TemporaryFile("interrupt-before.csv", "2.5\n-4\n6\n");
  const struct {
    std::vector<std::string> args;
    const char* command;
  } rows[] = {
      {{"run", file, "--mode", "trigger-rising", "--steptime", "500"}, "run"},
      {{"start", "--wait"}, "start"},
  };
  for (const auto& row : rows) {
    for (const bool json : {false, true}) {
      SCOPED_TRACE(std::string(row.command) + (json ? " --json" : ""));
      CliRun run = shared.Run(row.args);
      if (json) run.args.push_back("--json");
      run.ctrlCBeforeItStarts = true;
      const CliResult r = RunCli(run);
      EXPECT_EQ(r.exitCode, 130) << r.err;
      const std::string message = "interrupted before the start: nothing was started";
      if (json) {
        EXPECT_EQ(r.out, std::string("{\"command\":\"") + row.command +
                             "\",\"ok\":false,\"exitCode\":130,\"message\":\"" + message + "\"}\n");
      } else {
        EXPECT_EQ(r.err, std::string("qmx42r ") + row.command + ": " + message + "\n");
      }
      for (const std::string& line : r.log) {
        for (const char* change : {"SetOutputMode", "SetStepTime", "WriteStepMemory", "Start", "Cancel"}) {
          EXPECT_EQ(line.find(std::string("QMX42R_") + change + " "), std::string::npos) << line;
        }
      }
      EXPECT_EQ(tool.sim.State(7), (SimControl::UnitState{1, 1, 100, 0}));
      EXPECT_EQ(tool.sim.StepMemory(7), (std::vector<double>{1, 2}));
    }
  }
}
#endif

// The second Ctrl-C is for an operator who will not wait for the cancel: here
// the window holds the unit, so the cancel would wait for it.
#ifndef _WIN32
TEST(CliInterrupt, ASecondCtrlCEndsAtOnceAndLeavesTheRun) {
  const SharedUnits shared("twice", "7:mode=2,steps=1|2|3,state=waiting,trigger=0");
  ToolHarness tool(shared.Units());
  bool taken = false;
  const CliResult wait = RunCliOnTerminal(shared.Run({"wait"}), 100, [&](const std::string& out) {
    if (!taken && out.find("waiting for a rising trigger edge") != std::string::npos) {
      // The command lets go of the unit between its polls; a slow moment
      // here can meet one: then try again.
      for (int attempt = 0; attempt < 20 && !taken; ++attempt) taken = tool.TryConnectTo(7);
      return 0;
    }
    return taken && out.find("is open in another program") != std::string::npos ? kCtrlCAgainAndAgain : 0;
  });
  ASSERT_TRUE(taken);
  EXPECT_EQ(wait.exitCode, 130) << wait.out;
  EXPECT_NE(wait.out.find("qmx42r: interrupted again: exiting without cancelling the run\r\n"), std::string::npos)
      << wait.out;
  for (const std::string& line : wait.log) EXPECT_EQ(line.find("QMX42R_Cancel"), std::string::npos) << line;
  EXPECT_EQ(tool.State().deviceStatus, 2);
  EXPECT_EQ(tool.sim.State(7).status, 2);
}
#endif

}  // namespace
}  // namespace qmx::test
