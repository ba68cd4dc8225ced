// --json: every result parses, and carries the same figures as the text.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/cli/cli_process.h"
#include "tests/cli/cli_test_support.h"

namespace qmx::test {
namespace {

using nlohmann::json;
using Lines = std::vector<std::string>;

// The one JSON object a command wrote, or a failure.
json OnlyObject(const CliResult& r) {
  const Lines lines = SplitLines(r.out);
  EXPECT_EQ(lines.size(), 1u) << r.out;
  if (lines.size() != 1) return json();
  return json::parse(lines[0], nullptr, false);
}

// "key: value" lines of the text output.
std::map<std::string, std::string> Fields(const std::string& out) {
  std::map<std::string, std::string> fields;
  for (const std::string& line : SplitLines(out)) {
    const auto colon = line.find(": ");
    if (colon != std::string::npos) fields[line.substr(0, colon)] = line.substr(colon + 2);
  }
  return fields;
}

TEST(CliJson, StatusListAndCheckCarryTheTextsFigures) {
  const std::string units = "42001;42002:mode=4,steptime=250,steps=1|-2|3|4,state=waiting,step=2";
  const CliResult text = RunCli(Cli({"status", "--serial", "42002"}, units));
  const CliResult js = RunCli(Cli({"status", "--serial", "42002", "--json"}, units));
  ASSERT_EQ(text.exitCode, 0);
  ASSERT_EQ(js.exitCode, 0);
  EXPECT_EQ(js.log, text.log);
  const auto f = Fields(text.out);
  const json o = OnlyObject(js);
  ASSERT_TRUE(o.is_object()) << js.out;
  EXPECT_EQ(o["command"], "status");
  EXPECT_EQ(o["ok"], true);
  EXPECT_EQ(std::to_string(o["serial"].get<int>()), f.at("serial"));
  EXPECT_EQ(std::to_string(o["status"].get<int>()) + " " + o["statusName"].get<std::string>(), f.at("status"));
  EXPECT_EQ(std::to_string(o["mode"].get<int>()) + " " + o["modeName"].get<std::string>(), f.at("mode"));
  EXPECT_EQ(o["modeKeyword"], "step-rising");
  EXPECT_EQ(std::to_string(o["stepTimeMs"].get<int>()) + " ms", f.at("step time"));
  EXPECT_EQ(std::to_string(o["steps"].get<int>()), f.at("steps"));
  EXPECT_EQ(std::to_string(o["counter"].get<int>()), f.at("counter"));
  EXPECT_EQ(f.at("counter"), "2");

  const CliResult list = RunCli(Cli({"list"}, units));
  const CliResult listJs = RunCli(Cli({"list", "--json"}, units));
  EXPECT_EQ(OnlyObject(listJs)["serials"], json({42001, 42002}));
  EXPECT_EQ(list.out, "42001\n42002\n");

  const std::string file = TemporaryFile("json-check.csv", "0.1 -10.25 3\n12\n");
  const CliResult check = RunCli(Cli({"check", file, "--steptime", "3"}, units));
  const CliResult checkJs = RunCli(Cli({"check", file, "--steptime", "3", "--json"}, units));
  const auto c = Fields(check.out);
  const json k = OnlyObject(checkJs);
  ASSERT_TRUE(k.is_object()) << checkJs.out;
  EXPECT_EQ(k["file"], c.at("file"));
  EXPECT_EQ(std::to_string(k["steps"].get<int>()), c.at("steps"));
  EXPECT_EQ(k["minimum"].get<double>(), -10.25);
  EXPECT_EQ(c.at("minimum"), "-10.2500 V");
  EXPECT_EQ(k["maximum"].get<double>(), 12.0);
  EXPECT_EQ(c.at("maximum"), "12.0000 V");
  EXPECT_EQ(std::to_string(k["refused"].get<int>()), c.at("refused"));
  EXPECT_EQ(std::to_string(k["clipped"].get<int>()), c.at("clipped"));
  EXPECT_EQ(k["durationMs"], 12);
  EXPECT_EQ(c.at("duration"), "0.012 s");
  EXPECT_EQ(k["warning"], nullptr);
}

TEST(CliJson, ARunIsOneObjectPerChangeThenItsEnd) {
  const std::string values[] = {"0.25", "-1.5", "2"};
  const std::string file = TemporaryFile("json-run.csv", values[0] + "\n" + values[1] + "\n" + values[2] + "\n");
  const CliResult r = RunCli(Cli({"run", file, "--mode", "pc", "--steptime", "150", "--json"}, "7"));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const Lines lines = SplitLines(r.out);
  ASSERT_GE(lines.size(), 2u);
  int previous = -1;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const json o = json::parse(lines[i], nullptr, false);
    ASSERT_TRUE(o.is_object()) << lines[i];
    EXPECT_EQ(o["command"], "run");
    EXPECT_EQ(o["steps"], 3);
    const int counter = o["counter"].get<int>();
    EXPECT_GE(counter, previous);
    previous = counter;
    if (counter >= 1) {
      EXPECT_EQ(o["volts"].get<double>(), std::stod(values[counter - 1])) << lines[i];
    } else {
      EXPECT_EQ(o["volts"], nullptr);
    }
    if (i + 1 < lines.size()) {
      EXPECT_EQ(o["event"], "progress") << lines[i];
    } else {
      EXPECT_EQ(o["event"], "done");
      EXPECT_EQ(o["ok"], true);
      EXPECT_EQ(o["serial"], 7);
      EXPECT_EQ(o["statusName"], "Ready");
      EXPECT_EQ(o["counter"], 3);
      EXPECT_EQ(o["percent"], 100);
    }
  }
}

TEST(CliJson, FailuresCarryTheExitCodeMessageCallAndResultCode) {
  CliRun refused = Cli({"mode", "pc", "--json"}, "7");
  refused.sim["QMX42R_SIM_FAULTS"] = "QMX42R_SetOutputMode=7@1";
  const CliResult r = RunCli(refused);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(OnlyObject(r), json::parse(R"({"command":"mode","ok":false,"exitCode":1,"message":"実行エラーが発生しました",
                                          "call":"QMX42R_SetOutputMode","resultCode":7})"));
  // The message goes to standard error as well, for the operator.
  EXPECT_EQ(r.err, "qmx42r mode: 実行エラーが発生しました (QMX42R_SetOutputMode, result code 7)\n");

  const CliResult entry = RunCli(Cli({"output", "1,5", "--json"}, "7"));
  EXPECT_EQ(entry.exitCode, 2);
  EXPECT_EQ(OnlyObject(entry), json::parse(R"({"command":"output","ok":false,"exitCode":2,"message":"Voltage Error!"})"));

  const CliResult file = RunCli(Cli({"write", "/nonexistent/steps.csv", "--json"}, "7"));
  EXPECT_EQ(file.exitCode, 3);
  EXPECT_EQ(OnlyObject(file)["message"], "/nonexistent/steps.csv: ファイルオープンエラーです。");
}

// Every way a command can fail ends in one object with its exit code, the
// exit codes that need no unit's refusal among them.
TEST(CliJson, EveryExitCodeEndsInAFailureObject) {
  // 4: no device library where the program looks.
  CliRun missing = Cli({"status", "--json"}, "7");
  missing.libraryDir = TemporaryFile("no-libraries.keep", "") + ".d";
  std::filesystem::create_directories(missing.libraryDir);
  const CliResult notInstalled = RunCli(missing);
  EXPECT_EQ(notInstalled.exitCode, 4) << notInstalled.err;
  const json four = OnlyObject(notInstalled);
  EXPECT_EQ(four["command"], "status");
  EXPECT_EQ(four["ok"], false);
  EXPECT_EQ(four["exitCode"], 4);
  EXPECT_EQ(notInstalled.err, "qmx42r status: " + four["message"].get<std::string>() + "\n");

  // 130: Ctrl-C while a run is followed; the progress so far, then the end.
  const CliResult interrupted =
      RunCli(Cli({"wait", "--json"}, "7:mode=2,steps=1|2|3,state=waiting,trigger=0"),
             [](const std::string& out) { return out.find("\"event\":\"progress\"") != std::string::npos ? kCtrlC : 0; });
  EXPECT_EQ(interrupted.exitCode, 130) << interrupted.err;
  const Lines lines = SplitLines(interrupted.out);
  ASSERT_GE(lines.size(), 2u) << interrupted.out;
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    EXPECT_EQ(json::parse(lines[i], nullptr, false)["event"], "progress") << lines[i];
  }
  EXPECT_EQ(json::parse(lines.back(), nullptr, false),
            json::parse(R"j({"command":"wait","ok":false,"exitCode":130,
                             "message":"interrupted: the run was cancelled (output 0 V)"})j"));
}

// The program never sets a locale itself, but what loads Qt does; and a
// comma-decimal environment must change nothing either way. So that the
// program really runs under that locale (not only with it in its
// environment), it is made to take it at its start, as Qt would. (Not on
// Windows, whose C runtime takes no locale from the environment.)
#ifdef QMX42R_TEST_ADOPT_LOCALE
TEST(CliJson, NumbersAreTheSameUnderACommaDecimalLocale) {
  const std::string file = TemporaryFile("json-locale.csv", "0.5 -2.75\n1e-3\n");
  for (const Lines& args : {Lines{"check", file, "--steptime", "1500"}, Lines{"check", file, "--json"},
                            Lines{"run", file, "--mode", "pc", "--steptime", "1", "--json", "--quiet"},
                            Lines{"output", "2.5"}}) {
    SCOPED_TRACE(args[0]);
    CliRun plain = Cli(args, "7");
    CliRun comma = WithCommaDecimalLocale(plain);
    comma.env["LD_PRELOAD"] = QMX42R_TEST_ADOPT_LOCALE;
    // A sanitizer's runtime must otherwise come first of all libraries.
    const char* asan = std::getenv("ASAN_OPTIONS");
    comma.env["ASAN_OPTIONS"] = std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0";
    const CliResult a = RunCli(plain);
    const CliResult b = RunCli(comma);
    EXPECT_EQ(a.exitCode, 0) << a.err;
    EXPECT_EQ(b.exitCode, 0) << b.err;
    EXPECT_EQ(b.err, a.err);
    if (args[0] != "run") {
      EXPECT_EQ(b.out, a.out);
      EXPECT_EQ(b.log, a.log);
      continue;
    }
    // How many polls a run of 1 ms steps gets, and which steps they catch,
    // is the machine's affair: compare what was sent up to the start, and
    // the run's last object.
    const auto upToStart = [](const Lines& log) {
      Lines sent;
      for (const std::string& line : log) {
        sent.push_back(line);
        if (line.rfind("QMX42R_Start ", 0) == 0) break;
      }
      return sent;
    };
    EXPECT_EQ(upToStart(b.log), upToStart(a.log));
    ASSERT_FALSE(SplitLines(a.out).empty());
    ASSERT_FALSE(SplitLines(b.out).empty());
    EXPECT_EQ(SplitLines(b.out).back(), SplitLines(a.out).back());
  }
}
#endif

}  // namespace
}  // namespace qmx::test
