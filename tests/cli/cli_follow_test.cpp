// Following a run as an operator sees it: a bar redrawn in place on a
// terminal, plain lines in a pipe, nothing with --quiet; and Ctrl-C, which
// cancels the run on the unit before the program ends.
#include <gtest/gtest.h>

#include <csignal>
#include <regex>
#include <string>
#include <vector>

#include "tests/cli/cli_process.h"
#include "tests/cli/cli_test_support.h"
#include "tests/support/environment.h"
#include "tests/support/sim_control.h"

namespace qmx::test {
namespace {

using Lines = std::vector<std::string>;

constexpr const char* kSixSteps = "0.5\n1\n1.5\n-2\n-2.5\n3\n";
// A unit waiting for a start trigger that never comes by itself.
constexpr const char* kWaitingUnit = "7:mode=2,steps=1|2|3,state=waiting,trigger=0";

CliRun SixStepRun(const std::vector<std::string>& extra = {}) {
  std::vector<std::string> args = {"run", TemporaryFile("six.csv", kSixSteps), "--mode", "pc", "--steptime", "150"};
  args.insert(args.end(), extra.begin(), extra.end());
  return Cli(args, "7");
}

// Ctrl-C's end of a call log: the last poll has closed the unit (it holds
// it only to read it), and the unit is opened again, told to cancel, and
// closed. Empty when it matches, else the log.
std::string CancelAfterPolls(const Lines& log) {
  std::string text;
  for (const std::string& line : log) text += "\n  " + line;
  if (log.size() < 6) return "too short:" + text;
  std::smatch m;
  static const std::regex open(R"(QMX42R_OpenBySerialNumber serial=7 -> 0 handle=([0-9]+))");
  if (!std::regex_match(log[log.size() - 3], m, open)) return "no open before the cancel:" + text;
  const std::string handle = m[1];
  const Lines end(log.end() - 5, log.end());
  if (end[0].rfind("QMX42R_ReadStepCounter ", 0) != 0 || end[1].rfind("QMX42R_Close ", 0) != 0 ||
      end[3] != "QMX42R_Cancel handle=" + handle + " -> 0" || end[4] != "QMX42R_Close handle=" + handle + " -> 0") {
    return "not poll, close, open, cancel, close:" + text;
  }
  return std::string();
}

// Windows has no pseudo-terminal of this kind: its consoles redraw a
// screen, so the bar's bytes are not what a console shows there.
#ifndef _WIN32
// The pictures a terminal was given: the texts between carriage returns.
Lines Pictures(const std::string& out) {
  Lines pictures;
  std::size_t at = out.find('\r');
  while (at != std::string::npos) {
    const std::size_t next = out.find_first_of("\r\n", at + 1);
    const std::string picture = out.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
    if (!picture.empty()) pictures.push_back(picture);
    at = out.find('\r', at + 1);
  }
  return pictures;
}

TEST(CliFollow, OnATerminalOneLineIsRedrawnInPlaceAtMostTenTimesASecond) {
  // The units in a state file whose clock this test holds: the run moves a
  // step only when the bar has shown something, so it cannot end before the
  // first picture however slowly the program starts.
  const std::string state = TemporaryFile("follow-bar.keep", "") + ".state";
  SetEnv("QMX42R_SIM_STATE", state);
  SetEnv("QMX42R_SIM_UNITS", "7");
  CliResult r;
  {
    SimControl sim(QMX42R_TEST_SIM_LIBRARY);
    ASSERT_TRUE(sim.Loaded());
    sim.UseManualClock(true);
    CliRun run = SixStepRun();
    run.sim["QMX42R_SIM_STATE"] = state;
    r = RunCliOnTerminal(run, 100, [&](const std::string&) {
      sim.AdvanceMs(150);
      return 0;
    });
  }
  UnsetEnv("QMX42R_SIM_STATE");
  UnsetEnv("QMX42R_SIM_UNITS");
  ASSERT_EQ(r.exitCode, 0) << r.out;
  // The terminal turns the program's one line end into CR LF.
  ASSERT_GE(r.out.size(), 2u);
  EXPECT_EQ(r.out.substr(r.out.size() - 2), "\r\n");
  EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << "a line end before the run ended:\n" << r.out;

  const Lines pictures = Pictures(r.out);
  ASSERT_GE(pictures.size(), 2u) << r.out;
  const std::regex bar(R"(\[[#.]+\]  step [0-6]/6  [0-9]+%(  -?[0-9]\.[0-9]{4} V)?(  [0-9.]+ s left)? *)");
  for (const std::string& picture : pictures) {
    EXPECT_TRUE(std::regex_match(picture, bar)) << '"' << picture << '"';
    EXPECT_LE(picture.size(), 99u) << picture;
  }
  EXPECT_EQ(pictures.back().rfind("[########################################]  step 6/6  100%  3.0000 V", 0), 0u)
      << pictures.back();
  // At most ten pictures a second, the last one besides.
  const auto allowed = r.elapsed.count() / 100 + 2;
  EXPECT_LE(static_cast<long long>(pictures.size()), allowed) << "in " << r.elapsed.count() << " ms";
  // What the bar showed, the unit did: the whole run, polled to its end.
  // (after the open, mode, step time, write and start: seven calls)
  ASSERT_GE(r.log.size(), 7u);
  EXPECT_EQ(r.log[6], "QMX42R_Start handle=1 -> 0");
  EXPECT_EQ(FollowLogMismatch(r.log, Lines(r.log.begin(), r.log.begin() + 7), 7, 6), "");
}

#endif

TEST(CliFollow, InAPipeOneLinePerChangeAndNothingWithQuiet) {
  const CliResult r = RunCli(SixStepRun());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out.find('\r'), std::string::npos);
  const Lines lines = SplitLines(r.out);
  ASSERT_FALSE(lines.empty());
  const std::regex plain(R"((Running|Ready)  step ([0-6])/6  [0-9]+%(  (-?[0-9]\.[0-9]{4}) V)?(  [0-9.]+ s left)?)");
  std::string previousStatus;
  int previousCounter = -1;
  for (const std::string& line : lines) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, plain)) << line;
    // One line per change of status or counter; the counter never goes back.
    const int counter = std::stoi(m[2]);
    EXPECT_GE(counter, previousCounter) << line;
    EXPECT_TRUE(counter != previousCounter || m[1] != previousStatus) << "repeated: " << line;
    previousCounter = counter;
    previousStatus = m[1];
  }
  EXPECT_EQ(lines.back(), "Ready  step 6/6  100%  3.0000 V");

  for (const char* quiet : {"--quiet", "-q"}) {
    const CliResult q = RunCli(SixStepRun({quiet}));
    EXPECT_EQ(q.exitCode, 0) << q.err;
    EXPECT_EQ(q.out, "") << quiet;
    EXPECT_EQ(q.err, "") << quiet;
  }
}

TEST(CliFollow, CtrlCDuringWaitCancelsTheRunAndExitsWith130) {
  const CliResult r = RunCli(Cli({"wait"}, kWaitingUnit), [](const std::string& out) {
    return out.find("Waiting  step 0/3  0%  waiting for a rising trigger edge\n") != std::string::npos ? kCtrlC : 0;
  });
  EXPECT_EQ(r.exitCode, 130);
  EXPECT_EQ(r.err, "qmx42r wait: interrupted: the run was cancelled (output 0 V)\n");
  EXPECT_EQ(CancelAfterPolls(r.log), "");
}

#ifndef _WIN32
TEST(CliFollow, CtrlCOnATerminalKeepsTheBarAndCancelsARunningSequence) {
  CliRun run = SixStepRun();
  run.args[5] = "60000";  // a minute a step: the run is surely under way
  const CliResult r = RunCliOnTerminal(run, 100, [](const std::string& out) {
    return out.find("step 1/6") != std::string::npos ? kCtrlC : 0;
  });
  EXPECT_EQ(r.exitCode, 130);
  const std::size_t message = r.out.find("qmx42r run: interrupted: the run was cancelled (output 0 V)\r\n");
  ASSERT_NE(message, std::string::npos) << r.out;
  // The last picture stays, and the message starts on a line of its own.
  EXPECT_EQ(r.out.substr(message - 2, 2), "\r\n");
  EXPECT_NE(r.out.rfind("step 1/6", message), std::string::npos);
  EXPECT_EQ(CancelAfterPolls(r.log), "");
}
#endif

TEST(CliFollow, ARefusedCancelAfterCtrlCIsReported) {
  CliRun run = Cli({"wait"}, kWaitingUnit);
  run.sim["QMX42R_SIM_FAULTS"] = "QMX42R_Cancel=5@1";
  const CliResult r = RunCli(run, [](const std::string& out) { return out.empty() ? 0 : kCtrlC; });
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err,
            "qmx42r wait: interrupted, and the unit refused to cancel the run: 通信エラーが発生しました "
            "(QMX42R_Cancel, result code 5)\n");
  ASSERT_GE(r.log.size(), 2u);
  EXPECT_TRUE(std::regex_match(r.log.back(), std::regex("QMX42R_Close handle=[0-9]+ -> 0"))) << r.log.back();
}

}  // namespace
}  // namespace qmx::test
