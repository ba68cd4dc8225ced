// Each device call of each subcommand refused by the unit, with every kind of
// result code: the window's message for the code, exit 1, nothing sent after
// the refusal but the close, and the unit closed when it was open.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/result_text.h"
#include "tests/cli/cli_process.h"
#include "tests/cli/cli_test_support.h"

namespace qmx::test {
namespace {

struct FaultCase {
  const char* name;
  std::vector<std::string> args;
  const char* call;  // the entry point that fails, at its first call
  std::string units = "7:mode=1,steptime=10,steps=1|2|3";
  bool unitOpen = true;  // the unit was open when the call failed
};

std::ostream& operator<<(std::ostream& out, const FaultCase& c) { return out << c.name; }

std::string StepFile() {
  static const std::string path = TemporaryFile("fault-run.csv", "1\n2\n3\n");
  return path;
}

class CliFault : public testing::TestWithParam<FaultCase> {};

TEST_P(CliFault, IsReportedWithTheWindowsTextAndTheUnitClosed) {
  const FaultCase& c = GetParam();
  for (const std::int32_t code : {1, 2, 3, 4, 5, 6, 7, 8, 9, -1}) {
    SCOPED_TRACE("result code " + std::to_string(code));
    CliRun run = Cli(c.args, c.units);
    // Refused from its first call on: an open that finds the unit taken is
    // tried again for a moment, and must still give up.
    run.sim["QMX42R_SIM_FAULTS"] = std::string(c.call) + "=" + std::to_string(code) + "@1+";
    const CliResult r = RunCli(run);
    EXPECT_EQ(r.exitCode, 1);
    const std::string expected = ResultText(code) + " (" + c.call + ", result code " + std::to_string(code) + ")\n";
    ASSERT_GE(r.err.size(), expected.size()) << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - expected.size()), expected) << r.err;
    EXPECT_EQ(r.err.rfind("qmx42r " + c.args[0] + ": ", 0), 0u) << r.err;

    // The refused call (its last try), then only the close.
    std::size_t failed = r.log.size();
    for (std::size_t i = 0; i < r.log.size(); ++i) {
      if (r.log[i].rfind(std::string(c.call) + " ", 0) == 0) failed = i;
    }
    ASSERT_LT(failed, r.log.size()) << "the call was not made";
    EXPECT_NE(r.log[failed].find("-> " + std::to_string(code) + " injected"), std::string::npos) << r.log[failed];
    const std::vector<std::string> after(r.log.begin() + static_cast<std::ptrdiff_t>(failed) + 1, r.log.end());
    if (c.unitOpen) {
      EXPECT_EQ(after, std::vector<std::string>{"QMX42R_Close handle=1 -> 0"});
    } else {
      EXPECT_EQ(after, std::vector<std::string>{});
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    EveryCall, CliFault,
    testing::Values(
        FaultCase{"list_count", {"list"}, "QMX42R_GetNumberOfDevices", "7", false},
        FaultCase{"list_serial", {"list"}, "QMX42R_GetSerialNumber", "7", false},
        FaultCase{"select_count", {"status"}, "QMX42R_GetNumberOfDevices", "7", false},
        FaultCase{"select_serial", {"status"}, "QMX42R_GetSerialNumber", "7", false},
        FaultCase{"select_open", {"status"}, "QMX42R_OpenBySerialNumber", "7", false},
        FaultCase{"status_status", {"status"}, "QMX42R_GetStatus"},
        FaultCase{"status_mode", {"status"}, "QMX42R_GetOutputMode"},
        FaultCase{"status_steptime", {"status"}, "QMX42R_GetStepTime"},
        FaultCase{"status_stepcount", {"status"}, "QMX42R_GetStepCount"},
        FaultCase{"status_counter", {"status"}, "QMX42R_ReadStepCounter"},
        FaultCase{"mode", {"mode", "pc"}, "QMX42R_SetOutputMode"},
        FaultCase{"output", {"output", "1"}, "QMX42R_DirectOutput", "7"},
        FaultCase{"cancel", {"cancel"}, "QMX42R_Cancel"},
        FaultCase{"steptime", {"steptime", "100"}, "QMX42R_SetStepTime"},
        FaultCase{"write", {"write", StepFile()}, "QMX42R_WriteStepMemory"},
        FaultCase{"start", {"start"}, "QMX42R_Start"},
        FaultCase{"start_wait_mode", {"start", "--wait"}, "QMX42R_GetOutputMode"},
        FaultCase{"start_wait_steptime", {"start", "--wait"}, "QMX42R_GetStepTime"},
        FaultCase{"start_wait_stepcount", {"start", "--wait"}, "QMX42R_GetStepCount"},
        FaultCase{"start_wait_start", {"start", "--wait"}, "QMX42R_Start"},
        FaultCase{"start_wait_status", {"start", "--wait"}, "QMX42R_GetStatus"},
        FaultCase{"start_wait_counter", {"start", "--wait"}, "QMX42R_ReadStepCounter"},
        FaultCase{"wait_mode", {"wait"}, "QMX42R_GetOutputMode"},
        FaultCase{"wait_steptime", {"wait"}, "QMX42R_GetStepTime"},
        FaultCase{"wait_stepcount", {"wait"}, "QMX42R_GetStepCount"},
        FaultCase{"wait_status", {"wait"}, "QMX42R_GetStatus"},
        FaultCase{"wait_counter", {"wait"}, "QMX42R_ReadStepCounter"},
        FaultCase{"run_mode", {"run", StepFile(), "--mode", "pc", "--steptime", "10"}, "QMX42R_SetOutputMode"},
        FaultCase{"run_steptime", {"run", StepFile(), "--mode", "pc", "--steptime", "10"}, "QMX42R_SetStepTime"},
        FaultCase{"run_write", {"run", StepFile(), "--mode", "pc", "--steptime", "10"}, "QMX42R_WriteStepMemory"},
        FaultCase{"run_start", {"run", StepFile(), "--mode", "pc", "--steptime", "10"}, "QMX42R_Start"},
        FaultCase{"run_status", {"run", StepFile(), "--mode", "pc", "--steptime", "10"}, "QMX42R_GetStatus"},
        FaultCase{"run_counter", {"run", StepFile(), "--mode", "pc", "--steptime", "10"}, "QMX42R_ReadStepCounter"},
        FaultCase{"run_read_mode", {"run", StepFile()}, "QMX42R_GetOutputMode"},
        FaultCase{"run_read_steptime", {"run", StepFile()}, "QMX42R_GetStepTime"}),
    [](const testing::TestParamInfo<FaultCase>& param) { return std::string(param.param.name); });

// A command following a run closes the unit between polls and opens it again
// for the next: a refusal of that open ends the command like any other; a
// unit taken meanwhile by another program is waited for, and said once.
TEST(CliFault, OpeningTheUnitAgainBetweenPolls) {
  for (const std::int32_t code : {1, 2, 3, 4, 5, 6, 7, 8, 9, -1}) {
    SCOPED_TRACE("result code " + std::to_string(code));
    CliRun run = Cli({"start", "--wait"}, "7:mode=1,steptime=400,steps=1|2|3");
    // The second open is the first one between polls.
    run.sim["QMX42R_SIM_FAULTS"] = "QMX42R_OpenBySerialNumber=" + std::to_string(code) + "@2";
    const CliResult r = RunCli(run);
    ASSERT_FALSE(r.log.empty());
    std::size_t opens = 0;
    for (const std::string& line : r.log) opens += line.rfind("QMX42R_OpenBySerialNumber ", 0) == 0 ? 1 : 0;
    if (code == 3) {
      EXPECT_EQ(r.exitCode, 0) << r.err;
      EXPECT_EQ(r.err, "qmx42r start: unit 7 is open in another program; the run is followed again once it is free\n");
      EXPECT_GE(opens, 3u);
      EXPECT_EQ(SplitLines(r.out).back(), "Ready  step 3/3  100%");
      continue;
    }
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "qmx42r start: unit 7: " + ResultText(code) + " (QMX42R_OpenBySerialNumber, result code " +
                         std::to_string(code) + ")\n");
    EXPECT_EQ(opens, 2u);
    EXPECT_EQ(r.log.back().rfind("QMX42R_OpenBySerialNumber serial=7 -> " + std::to_string(code) + " injected", 0), 0u)
        << r.log.back();
  }
}

// Releasing the unit is the library's last word: what was asked was done, so
// the command succeeds, and the operator is told the close failed.
TEST(CliFault, AFailedCloseAfterSuccessIsAWarning) {
  CliRun run = Cli({"cancel"}, "7");
  run.sim["QMX42R_SIM_FAULTS"] = "QMX42R_Close=5@1";
  const CliResult r = RunCli(run);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "qmx42r cancel: warning: 通信エラーが発生しました (QMX42R_Close, result code 5)\n");
  ASSERT_FALSE(r.log.empty());
  EXPECT_EQ(r.log.back(), "QMX42R_Close handle=1 -> 5 injected");
}

}  // namespace
}  // namespace qmx::test
