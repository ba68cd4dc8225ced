// `qmx42r` processes on one state file at the same time, and a state file
// that cannot be used, as a script meets them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/cli/cli_process.h"
#include "tests/cli/cli_test_support.h"

namespace qmx::test {
namespace {

using Lines = std::vector<std::string>;

CliRun SharedCli(const Lines& args, const std::string& units, const std::string& state) {
  CliRun run = Cli(args, units);
  run.sim["QMX42R_SIM_STATE"] = state;
  return run;
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::string Field(const std::string& out, const std::string& key) {
  for (const std::string& line : SplitLines(out)) {
    if (line.rfind(key + ": ", 0) == 0) return line.substr(key.size() + 2);
  }
  return "(no " + key + ")";
}

// Several commands change one unit at once: each either did all it said or
// was refused as a whole, and the unit ends as one of them left it, never as
// a mix of two.
TEST(CliStateFile, CommandsChangingOneUnitAtOnceEachDoAllOrNothing) {
  const std::string state = TemporaryFile("at-once.keep", "") + ".state";
  const std::string units = "7:mode=1";
  ASSERT_EQ(RunCli(SharedCli({"status"}, units, state)).exitCode, 0);  // makes the file

  std::vector<Lines> sequences;
  std::vector<CliRun> runs;
  for (int k = 0; k < 4; ++k) {
    Lines values;
    std::string text;
    for (int i = 0; i <= 200 * k + 3; ++i) {
      values.push_back(std::to_string(k + 1) + "." + std::to_string(i % 10));
      text += values.back() + "\n";
    }
    sequences.push_back(values);
    runs.push_back(SharedCli({"write", TemporaryFile("at-once-" + std::to_string(k) + ".csv", text)}, units, state));
    runs.push_back(SharedCli({"steptime", std::to_string(100 + k)}, units, state));
  }
  std::vector<CliResult> results(runs.size());
  {
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < runs.size(); ++i) {
      threads.emplace_back([&, i] { results[i] = RunCli(runs[i]); });
    }
    for (std::thread& t : threads) t.join();
  }
  const std::string alreadyOpen = "デバイスをオープンできません (QMX42R_OpenBySerialNumber, result code 3)\n";
  std::vector<std::size_t> done;
  for (std::size_t i = 0; i < results.size(); ++i) {
    SCOPED_TRACE(runs[i].args[0] + " " + runs[i].args[1]);
    const CliResult& r = results[i];
    if (r.exitCode == 0) {
      done.push_back(i);
      EXPECT_EQ(r.err, "");
      continue;
    }
    // Refused as a whole: the unit was held by another command throughout.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.size() > alreadyOpen.size() && r.err.substr(r.err.size() - alreadyOpen.size()) == alreadyOpen)
        << r.err;
    for (const std::string& line : r.log) {
      EXPECT_TRUE(line.rfind("QMX42R_GetNumberOfDevices", 0) == 0 || line.rfind("QMX42R_GetSerialNumber", 0) == 0 ||
                  line.rfind("QMX42R_OpenBySerialNumber", 0) == 0)
          << line;
    }
  }
  ASSERT_FALSE(done.empty());

  // What the unit holds is what one of the commands that did their part sent.
  const CliResult status = RunCli(SharedCli({"status"}, units, state));
  ASSERT_EQ(status.exitCode, 0) << status.err;
  const std::string steps = Field(status.out, "steps");
  const std::string stepTime = Field(status.out, "step time");
  bool stepsFromOne = false;
  bool stepTimeFromOne = false;
  for (const std::size_t i : done) {
    if (runs[i].args[0] == "write") stepsFromOne |= steps == std::to_string(sequences[i / 2].size());
    if (runs[i].args[0] == "steptime") stepTimeFromOne |= stepTime == runs[i].args[1] + " ms";
  }
  EXPECT_TRUE(stepsFromOne) << steps;
  EXPECT_TRUE(stepTimeFromOne) << stepTime;
}

// A damaged state file is named by the library, the command finds no unit,
// and the file is left exactly as it was.
TEST(CliStateFile, ADamagedStateFileIsReportedAndLeftByteForByte) {
  const std::string state = TemporaryFile("damaged.keep", "") + ".state";
  ASSERT_EQ(RunCli(SharedCli({"mode", "pc"}, "7", state)).exitCode, 0);
  std::string bytes = ReadBytes(state);
  ASSERT_GT(bytes.size(), 64u);
  bytes[20] = static_cast<char>(bytes[20] ^ 0x01);  // inside the header
  {
    std::ofstream out(state, std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  for (const Lines& args : {Lines{"list"}, Lines{"--serial", "7", "mode", "direct"}, Lines{"status", "--json"}}) {
    SCOPED_TRACE(args[0]);
    const CliResult r = RunCli(SharedCli(args, "7", state));
    // No unit is attached: `list` lists none; the others find none to work on.
    if (args[0] == "list") {
      EXPECT_EQ(r.exitCode, 0);
      EXPECT_EQ(r.out, "");
    } else {
      EXPECT_EQ(r.exitCode, 1);
    }
    EXPECT_NE(r.err.find("QMX42R_SIM_STATE: '" + state + "' is damaged"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("it is left as it is, and no units are attached"), std::string::npos) << r.err;
    for (const std::string& line : r.log) EXPECT_EQ(line.find("QMX42R_SetOutputMode"), std::string::npos) << line;
    EXPECT_EQ(ReadBytes(state), bytes);
  }
}

}  // namespace
}  // namespace qmx::test
