// Every subcommand of the real `qmx42r` against the simulated units: what it
// printed, how it ended and what the unit was told, in which order; and that
// a refused entry, file or installation sends nothing at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/library_loader.h"
#include "tests/cli/cli_process.h"
#include "tests/cli/cli_test_support.h"

namespace qmx::test {
namespace {

using Lines = std::vector<std::string>;

// Takes `a` by value, so a list shared between rows, such as `open`, is extended in a copy and
// stays intact. Nesting two calls gives the usual shape of an expected log: opening lines, the
// command's own calls, closing line.
Lines Concat(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// One unit with serial 7 that already holds three steps, so it reports Ready before anything is
// written to it. The mode 1, the 10 ms and the count 3 in the expected logs below come from this
// text and must change along with it.
constexpr const char* kReadyPcUnit = "7:mode=1,steptime=10,steps=1|2|3";

// Compares output and log as whole lists, so an additional call, a missing close or two calls in
// the other order fails the row, not only a wrong value.
TEST(CliCommands, SendWhatTheySayInOrder) {
  // Mixes a comma with a blank, a semicolon and a newline as separators; the write row expects
  // them to arrive as volts=1,2.5,-3.
  const std::string file = TemporaryFile("three.csv", "1, 2.5; -3\n");
  // The expected opening when no --serial is given. Rows that pass --serial spell out
  // QMX42R_OpenBySerialNumber instead, since the unit is then opened without being looked up
  // first.
  const Lines open = OpenOnlyUnit(7);
  const Lines close = {"QMX42R_Close handle=1 -> 0"};
  // In `units`, semicolons separate the simulated units and an empty text means none is attached.
  // `out` and `log` are complete expectations; an empty `out` means the command must succeed
  // silently.
  const struct {
    const char* name;
    Lines args;
    std::string units;
    Lines out;
    Lines log;
  } rows[] = {
      {"list", {"list"}, "42001;42002", {"42001", "42002"},
       {"QMX42R_GetNumberOfDevices -> 0 count=2", "QMX42R_GetSerialNumber index=0 -> 0 serial=42001",
        "QMX42R_GetSerialNumber index=1 -> 0 serial=42002"}},
      {"list without units", {"list"}, "", {}, {"QMX42R_GetNumberOfDevices -> 0 count=0"}},
      {"status of a unit holding a sequence", {"status"}, kReadyPcUnit,
       {"serial: 7", "status: 1 Ready", "mode: 1 PC start", "step time: 10 ms", "steps: 3", "counter: 0"},
       Concat(Concat(open, {"QMX42R_GetStatus handle=1 -> 0 status=1 detail=0",
                            "QMX42R_GetOutputMode handle=1 -> 0 mode=1", "QMX42R_GetStepTime handle=1 -> 0 ms=10",
                            "QMX42R_GetStepCount handle=1 -> 0 count=3",
                            "QMX42R_ReadStepCounter handle=1 -> 0 counter=0"}),
              close)},
      // As in the window, a unit without a sequence is not asked its count.
      {"status of an empty unit by serial", {"status", "--serial", "42002"}, "42001;42002:mode=9,steptime=300",
       {"serial: 42002", "status: 0 No data", "mode: 9 (unknown)", "step time: 300 ms", "counter: 0"},
       {"QMX42R_OpenBySerialNumber serial=42002 -> 0 handle=1", "QMX42R_GetStatus handle=1 -> 0 status=0 detail=0",
        "QMX42R_GetOutputMode handle=1 -> 0 mode=9", "QMX42R_GetStepTime handle=1 -> 0 ms=300",
        "QMX42R_ReadStepCounter handle=1 -> 0 counter=0", "QMX42R_Close handle=1 -> 0"}},
      {"mode by keyword", {"mode", "trigger-falling"}, kReadyPcUnit, {},
       Concat(Concat(open, {"QMX42R_SetOutputMode handle=1 mode=3 -> 0"}), close)},
      {"mode by number, serial after the subcommand", {"mode", "5", "--serial", "7"}, kReadyPcUnit, {},
       {"QMX42R_OpenBySerialNumber serial=7 -> 0 handle=1", "QMX42R_SetOutputMode handle=1 mode=5 -> 0",
        "QMX42R_Close handle=1 -> 0"}},
      {"output", {"output", "-2.5"}, "7", {},
       Concat(Concat(open, {"QMX42R_DirectOutput handle=1 volts=-2.5 -> 0"}), close)},
      // A minus sign before a point is a value, not an option, with or without "--".
      {"output of a value that starts with a point", {"output", "-.5", "--serial", "7"}, "7", {},
       {"QMX42R_OpenBySerialNumber serial=7 -> 0 handle=1", "QMX42R_DirectOutput handle=1 volts=-0.5 -> 0",
        "QMX42R_Close handle=1 -> 0"}},
      {"output of such a value after --", {"output", "--", "-.5"}, "7", {},
       Concat(Concat(open, {"QMX42R_DirectOutput handle=1 volts=-0.5 -> 0"}), close)},
      {"cancel", {"cancel"}, kReadyPcUnit, {}, Concat(Concat(open, {"QMX42R_Cancel handle=1 -> 0"}), close)},
      {"steptime", {"steptime", "65536"}, kReadyPcUnit, {},
       Concat(Concat(open, {"QMX42R_SetStepTime handle=1 ms=65536 -> 0"}), close)},
      {"write", {"write", file}, kReadyPcUnit, {},
       Concat(Concat(open, {"QMX42R_WriteStepMemory handle=1 volts=1,2.5,-3 count=3 -> 0"}), close)},
      {"start", {"start"}, kReadyPcUnit, {}, Concat(Concat(open, {"QMX42R_Start handle=1 -> 0"}), close)},
      {"wait on a unit that is Ready", {"wait"}, kReadyPcUnit, {"Ready  step 0/3  0%"},
       Concat(Concat(open, {"QMX42R_GetOutputMode handle=1 -> 0 mode=1", "QMX42R_GetStepTime handle=1 -> 0 ms=10",
                            "QMX42R_GetStepCount handle=1 -> 0 count=3",
                            "QMX42R_GetStatus handle=1 -> 0 status=1 detail=0",
                            "QMX42R_ReadStepCounter handle=1 -> 0 counter=0"}),
              close)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const CliResult r = RunCli(Cli(row.args, row.units));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // A successful command must leave stderr empty, so a stray warning fails the row even when the
    // exit code is 0.
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(SplitLines(r.out), row.out);
    EXPECT_EQ(r.log, row.log);
  }
}

// Spells out the log only as far as the start of the run. The part that follows the run is left to
// FollowLogMismatch, which answers with an empty text when the log fits.
TEST(CliCommands, StartWaitAndRunFollowTheRunToItsEnd) {
  // Holds three values, as many as the unit already has, so the rows that write this file and the
  // row that starts the stored sequence all end at step 3/3 and can share one check.
  const std::string file = TemporaryFile("run.csv", "0.5\n-1\n2\n");
  const Lines open = OpenOnlyUnit(7);
  // What `start --wait` reads before it starts. The run rows never ask for the step count, as they
  // have just written the values themselves.
  const Lines plan = {"QMX42R_GetOutputMode handle=1 -> 0 mode=1", "QMX42R_GetStepTime handle=1 -> 0 ms=10",
                      "QMX42R_GetStepCount handle=1 -> 0 count=3"};
  const struct {
    const char* name;
    Lines args;
    Lines prefix;
  } rows[] = {
      {"start --wait", {"start", "--wait"}, Concat(Concat(open, plan), {"QMX42R_Start handle=1 -> 0"})},
      {"run with mode and step time",
       {"run", file, "--mode", "pc", "--steptime", "20"},
       Concat(open, {"QMX42R_SetOutputMode handle=1 mode=1 -> 0", "QMX42R_SetStepTime handle=1 ms=20 -> 0",
                     "QMX42R_WriteStepMemory handle=1 volts=0.5,-1,2 count=3 -> 0", "QMX42R_Start handle=1 -> 0"})},
      // What run does not set, it reads back for the progress.
      {"run with the unit's own mode and step time",
       {"run", file},
       Concat(open, {"QMX42R_WriteStepMemory handle=1 volts=0.5,-1,2 count=3 -> 0",
                     "QMX42R_GetOutputMode handle=1 -> 0 mode=1", "QMX42R_GetStepTime handle=1 -> 0 ms=10",
                     "QMX42R_Start handle=1 -> 0"})},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const CliResult r = RunCli(Cli(row.args, kReadyPcUnit));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The 7 is the serial and the 3 the number of steps of the run; both must agree with
    // kReadyPcUnit and with the three values in the file.
    EXPECT_EQ(FollowLogMismatch(r.log, row.prefix, 7, 3), "");
    const Lines out = SplitLines(r.out);
    // Must stop the test here: calling back() on an empty list in the next check would be
    // undefined behaviour.
    ASSERT_FALSE(out.empty());
    // rfind with position 0 can match only at the start, so this is a "begins with" test. Only the
    // last line is fixed, and whatever follows the 100% on it is left open.
    EXPECT_EQ(out.back().rfind("Ready  step 3/3  100%", 0), 0u) << r.out;
  }
}

// A unit is attached in each of these runs, so an empty log means that the refusal came before the
// units were even counted, not that there was nothing to talk to.
TEST(CliCommands, RefusedEntriesSendNothing) {
  // A valid file, so that the rows using it can fail only because of the option beside it.
  const std::string file = TemporaryFile("ok.csv", "1\n2\n");
  // `message` is compared as the beginning of stderr, so a row may stop early, as the one for mode
  // "fast" does. A row with --json must give the whole message with its final newline, because the
  // JSON check below cuts that last character off.
  const struct {
    Lines args;
    const char* message;
  } rows[] = {
      {{"output", "abc"}, "qmx42r output: Voltage Error!\n"},
      {{"output", "2,5"}, "qmx42r output: Voltage Error!\n"},
      {{"output", "-,5"}, "qmx42r output: Voltage Error!\n"},
      {{"steptime", "-.5"}, "qmx42r steptime: Step time Error!\n"},
      {{"output", ""}, "qmx42r output: Voltage Error!\n"},
      {{"output", "1e400"}, "qmx42r output: Voltage Error!\n"},
      {{"steptime", "0"}, "qmx42r steptime: Step time Error!\n"},
      {{"steptime", "65537"}, "qmx42r steptime: Step time Error!\n"},
      {{"steptime", "1.5"}, "qmx42r steptime: Step time Error!\n"},
      {{"steptime", ""}, "qmx42r steptime: Step time Error!\n"},
      {{"run", file, "--steptime", "0"}, "qmx42r run: Step time Error!\n"},
      {{"check", file, "--steptime", "x"}, "qmx42r check: Step time Error!\n"},
      {{"mode", "6"}, "qmx42r mode: unknown mode \"6\": use direct, pc, trigger-rising, trigger-falling, "
                      "step-rising, step-falling, or 0 to 5\n"},
      {{"run", file, "--mode", "fast"}, "qmx42r run: unknown mode \"fast\""},
      {{"--serial", "4x", "status"}, "qmx42r status: invalid serial number \"4x\": a whole number is expected\n"},
      {{"status", "extra"}, "qmx42r status: The following argument was not expected: extra\n"},
      {{"output"}, "qmx42r output: VOLTS is required\n"},
      {{}, "qmx42r: A subcommand is required\n"},
      {{"frobnicate"}, "qmx42r: unknown command \"frobnicate\"\n"},
      // The parser repeats what it was given: not a byte of it reaches the
      // terminal as a control.
      {{"status", "\x1b[2J\nqmx42r: done"}, "qmx42r status: The following argument was not expected: "
                                              "\\x1b[2J\\x0aqmx42r: done\n"},
      // With --json a refusal of the words is an object like any other.
      {{"--json", "lst"}, "qmx42r: unknown command \"lst\"\n"},
      {{"--json", "output"}, "qmx42r output: VOLTS is required\n"},
      {{"output", "--json", "abc"}, "qmx42r output: Voltage Error!\n"},
      {{"--json", "status", "--serial"}, "qmx42r status: --serial: 1 required TEXT missing\n"},
  };
  for (const auto& row : rows) {
    std::string joined;
    // The brackets keep empty arguments visible in a failure: {"output", ""} is traced as "
    // [output] []".
    for (const std::string& a : row.args) joined += " [" + a + "]";
    SCOPED_TRACE(joined);
    const CliResult r = RunCli(Cli(row.args, "7"));
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err.rfind(row.message, 0), 0u) << r.err;
    EXPECT_EQ(r.log, Lines{});
    // The option may stand before or after the subcommand, so the whole list is searched. Without
    // it, stdout must stay empty and the JSON checks are skipped.
    if (std::find(row.args.begin(), row.args.end(), "--json") == row.args.end()) {
      EXPECT_EQ(r.out, "");
      continue;
    }
    const std::string message(row.message);
    // Cuts after the first ": " only. From "qmx42r status: --serial: 1 required TEXT missing" the
    // prefix is "qmx42r status: ", and the second colon stays part of the message.
    const std::string prefix = message.substr(0, message.find(": ") + 2);
    // The last argument turns exceptions off: text that is not JSON gives a discarded value, which
    // fails the is_object check with the output shown instead of throwing out of the test.
    const nlohmann::json object = nlohmann::json::parse(r.out, nullptr, false);
    ASSERT_TRUE(object.is_object()) << r.out;
    // The first newline must also be the last character, so the object fills exactly one line. The
    // check relies on the assertion above: for empty output both sides would wrap to the same
    // value and compare equal.
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << r.out;
    // Takes the subcommand out of the prefix: 7 characters for "qmx42r " and 2 for ": " go, so
    // "qmx42r output: " with 15 characters leaves the 6 of "output". A prefix without a subcommand
    // has only 8 characters, for which the subtraction would wrap around, so it is handled first
    // and expected as null.
    const nlohmann::json command =
        prefix == "qmx42r: " ? nlohmann::json(nullptr) : nlohmann::json(prefix.substr(7, prefix.size() - 9));
    // The expected message is the text after the prefix without its final newline. Objects compare
    // by content, so the order of the keys is free, but an additional or missing key fails.
    EXPECT_EQ(object, nlohmann::json({{"command", command},
                                      {"ok", false},
                                      {"exitCode", 2},
                                      {"message", message.substr(prefix.size(), message.size() - prefix.size() - 1)}}))
        << r.out;
  }
}

// Also tells the exit codes apart: 2 when the operator has to choose between units, 1 when there
// is no unit or the one asked for cannot be opened.
TEST(CliCommands, SeveralUnitsWithoutSerialAreListedAndNoneIsOpened) {
  for (const char* command : {"status", "cancel", "output"}) {
    SCOPED_TRACE(command);
    Lines args = {command};
    // Without a value, output would be refused with "VOLTS is required" and never get as far as
    // looking for units.
    if (std::string(command) == "output") args.push_back("1");
    const CliResult r = RunCli(Cli(args, "42001;42002;42003"));
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, std::string("qmx42r ") + command +
                         ": several units are attached (42001, 42002, 42003): choose one with --serial\n");
    // The log ends with the serial numbers that the message lists; an open following them would
    // make the lists differ.
    EXPECT_EQ(r.log, (Lines{"QMX42R_GetNumberOfDevices -> 0 count=3",
                            "QMX42R_GetSerialNumber index=0 -> 0 serial=42001",
                            "QMX42R_GetSerialNumber index=1 -> 0 serial=42002",
                            "QMX42R_GetSerialNumber index=2 -> 0 serial=42003"}));
  }
  const CliResult none = RunCli(Cli({"status"}, ""));
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_EQ(none.err, "qmx42r status: no unit is attached\n");
  const CliResult absent = RunCli(Cli({"status", "--serial", "5"}, "7"));
  EXPECT_EQ(absent.exitCode, 1);
  EXPECT_EQ(absent.err,
            "qmx42r status: unit 5: デバイスが見つかりません (QMX42R_OpenBySerialNumber, result code 2)\n");
  // A serial given on the command line goes straight to the open, with no count or serial queries
  // before it. As the open failed there is no handle, and no close may follow.
  EXPECT_EQ(absent.log, Lines{"QMX42R_OpenBySerialNumber serial=5 -> 2"});
}

TEST(CliCommands, StepFilesAreReadWholeBeforeAnythingIsSent) {
  // TemporaryFile creates the file it names, so a suffix is added to get a path at which nothing
  // exists.
  const std::string missing = TemporaryFile("x", "") + ".absent";
  const std::string invalid = TemporaryFile("invalid.csv", "1,2,x\n");
  // Only a blank and a newline: this is no invalid data, but there are no values either, and it
  // has a message of its own.
  const std::string empty = TemporaryFile("empty.csv", " \n");
  // One value more than the 16384 that are accepted, the smallest file that is too long.
  const std::string tooMany = TemporaryFile("too-many.csv", StepFileText(16385));
  const std::string kInvalidText = "無効なデータが含まれています。\n\n読み込みを中止しました。";
  const std::string kOverLimitText = "処理可能な最大データ数を超えています。\n\nすべてのデータを読み込むことができませんでした。";
  const struct {
    Lines args;
    std::string message;
  } rows[] = {
      {{"write", missing}, missing + ": ファイルオープンエラーです。"},
      {{"write", invalid}, invalid + ": " + kInvalidText},
      {{"run", invalid, "--mode", "pc"}, invalid + ": " + kInvalidText},
      {{"write", empty}, empty + ": the file holds no values; nothing was sent"},
      {{"write", tooMany}, tooMany + ": " + kOverLimitText + "\nThe file holds more than 16384 values; nothing was sent"},
      {{"run", tooMany}, tooMany + ": " + kOverLimitText},
      {{"check", invalid}, invalid + ": " + kInvalidText},
      {{"check", missing}, missing + ": ファイルオープンエラーです。"},
  };
  // The unit is ready and would accept the commands, so the empty log shows that the file is
  // judged before the unit is opened. Exit code 3 sets these refusals apart from the 2 for a wrong
  // entry.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.args[0] + " " + row.args[1]);
    const CliResult r = RunCli(Cli(row.args, kReadyPcUnit));
    EXPECT_EQ(r.exitCode, 3);
    const std::string prefix = "qmx42r " + row.args[0] + ": " + row.message;
    EXPECT_EQ(r.err.rfind(prefix, 0), 0u) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.log, Lines{});
  }

  // Asked to, a longer file gives its first 16384 values, as the window
  // loads them, and the warning says so.
  const CliResult first = RunCli(Cli({"write", tooMany, "--take-first"}, kReadyPcUnit));
  EXPECT_EQ(first.exitCode, 0) << first.err;
  EXPECT_EQ(first.err, "qmx42r write: " + kOverLimitText + "\n");
  // Three lines for opening, one write and one close. It has to be an assertion because the checks
  // below index the fourth line.
  ASSERT_EQ(first.log.size(), 5u);
  // The file holds 16385 values, so a count of 16384 shows that exactly the last one was dropped.
  EXPECT_NE(first.log[3].find("count=16384 -> 0"), std::string::npos);
  EXPECT_EQ(first.log[3].rfind("QMX42R_WriteStepMemory handle=1 volts=1,2,3,", 0), 0u);
}

// The unit named in these runs is there only to show that check leaves it alone.
TEST(CliCommands, CheckReportsTheFiguresWithoutAUnit) {
  // The five values are 1.5, -10.5, 11.25, 10 and -11. Beyond 10 V either way lie -10.5, 11.25 and
  // -11, hence 3 refused; beyond 11 V lies only 11.25, hence 1 clipped. The values 10 and -11 sit
  // exactly on a limit and pin that the limits themselves are still inside.
  const std::string file = TemporaryFile("mixed.csv", "1.5\t-10.5\n11.25;10,-11\n");
  const CliResult r = RunCli(Cli({"check", file, "--steptime", "250"}, "7"));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The duration is steps times step time: 5 x 250 ms = 1.25 s. Values that the unit would refuse
  // still count as steps and enter the minimum and maximum.
  EXPECT_EQ(SplitLines(r.out), (Lines{"file: " + file, "steps: 5", "minimum: -11.0000 V", "maximum: 11.2500 V",
                                      "refused: 3", "clipped: 1", "duration: 1.25 s"}));
  EXPECT_EQ(r.err,
            "qmx42r check: 3 value(s) outside -10 V to +10 V: the unit refuses this sequence\n"
            "qmx42r check: 1 value(s) outside -11 V to +11 V are drawn clipped\n");
  // No library is needed, so none is loaded.
  EXPECT_EQ(r.log, Lines{});

  // Unlike write, check needs no --take-first: it reports on the first 16384 values, warns on
  // stderr and still ends with 0.
  const std::string tooMany = TemporaryFile("check-too-many.csv", StepFileText(16390));
  const CliResult over = RunCli(Cli({"check", tooMany}, "7"));
  EXPECT_EQ(over.exitCode, 0);
  EXPECT_NE(over.out.find("steps: 16384\n"), std::string::npos) << over.out;
  EXPECT_NE(over.err.find("処理可能な最大データ数を超えています。"), std::string::npos) << over.err;
}

// File names are UTF-8 inside the tool whatever the system's code page: a
// name no Western code page holds reaches the file and comes back unchanged.
TEST(CliCommands, AStepFileUnderAJapaneseNameIsReadAndNamed) {
  // The circled digit and the kanji must survive both ways: as an argument, to open the file, and
  // in the output, where the name is compared byte for byte.
  const std::string file = TemporaryFile("測定ステップ①.csv", "1\n-2.5\n");
  const CliResult r = RunCli(Cli({"check", file}, "7"));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const Lines lines = SplitLines(r.out);
  ASSERT_GE(lines.size(), 2u) << r.out;
  EXPECT_EQ(lines[0], "file: " + file);
  EXPECT_EQ(lines[1], "steps: 2");
}

// A folder holding only the given libraries, under the names the program
// loads, to stand in for an installation (copies on Windows, where links
// need privileges).
std::string InstallationWith(const std::string& name, const Lines& libraries) {
  // The empty .keep file serves only to obtain a path from TemporaryFile; the folder is created
  // beside it under the same name with ".d" added.
  const std::string folder = TemporaryFile(name + ".keep", "") + ".d";
  std::filesystem::create_directories(folder);
  for (const std::string& library : libraries) {
    const std::filesystem::path from(library);
    // Everything that is not the driver gets the device library's name, so the list may hold at
    // most one such library. A second would find its name taken, and the copy or link would throw.
    const std::filesystem::path to =
        std::filesystem::path(folder) / (from == QMX42R_TEST_DRIVER_LIBRARY ? kDriverLibraryFile : kDeviceLibraryFile);
#ifdef _WIN32
    std::filesystem::copy_file(from, to);
#else
    std::filesystem::create_symlink(from, to);
#endif
  }
  return folder;
}

// Runs two commands on each folder, to show that the failure is reported alike whether the command
// only lists units or would go on to open one.
TEST(CliCommands, AMissingOrIncompleteInstallationIsExitFour) {
  const struct {
    const char* name;
    Lines libraries;
    std::string reason;
    std::string systemReason;  // Windows' error code, after its text
  } rows[] = {
#ifdef _WIN32
      // The module was not found (126), or is no Windows program (193).
      {"no driver", {QMX42R_TEST_SIM_LIBRARY}, "ftd2xx.dll: ", "(error 126)"},
      {"no device library", {QMX42R_TEST_DRIVER_LIBRARY}, "QMX42R.dll: ", "(error 126)"},
      {"a device library without QMX42R_Cancel", {QMX42R_TEST_DRIVER_LIBRARY, QMX42R_TEST_NO_CANCEL_LIBRARY},
       "QMX42R.dll: the entry point QMX42R_Cancel is missing", ""},
      {"a device library that is not one", {QMX42R_TEST_DRIVER_LIBRARY, QMX42R_TEST_NOT_A_LIBRARY}, "QMX42R.dll: ",
       "(error 193)"},
#ifdef QMX42R_TEST_OTHER_BITNESS_LIBRARY
  // The maker's library for the other architecture: the system says only
  // "not a valid Win32 application"; the program says which package fits.
#ifdef _WIN64
      {"a 32-bit device library", {QMX42R_TEST_DRIVER_LIBRARY, QMX42R_TEST_OTHER_BITNESS_LIBRARY},
       "QMX42R.dll is a 32-bit library; this program is 64-bit: use the 32-bit package (", ""},
#else
      {"a 64-bit device library", {QMX42R_TEST_DRIVER_LIBRARY, QMX42R_TEST_OTHER_BITNESS_LIBRARY},
       "QMX42R.dll is a 64-bit library; this program is 32-bit: use the 64-bit package (", ""},
#endif
#endif
#else
      {"no driver", {QMX42R_TEST_SIM_LIBRARY}, "libftd2xx.so: cannot open shared object file", ""},
      {"no device library", {QMX42R_TEST_DRIVER_LIBRARY}, "libQMX42R.so: cannot open shared object file", ""},
      {"a device library without QMX42R_Cancel", {QMX42R_TEST_DRIVER_LIBRARY, QMX42R_TEST_NO_CANCEL_LIBRARY},
       "libQMX42R.so: the entry point QMX42R_Cancel is missing", ""},
      {"a device library that is not one", {QMX42R_TEST_DRIVER_LIBRARY, QMX42R_TEST_NOT_A_LIBRARY},
       "libQMX42R.so: file too short", ""},
#endif
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    CliRun run = Cli({"list"}, "7");
    // Replaces the library folder that Cli has set; the arguments given there are replaced in the
    // loop below, so one folder serves both commands.
    run.libraryDir = InstallationWith(row.name, row.libraries);
    for (const char* command : {"list", "status"}) {
      run.args = {command};
      const CliResult r = RunCli(run);
      EXPECT_EQ(r.exitCode, 4);
      const std::string prefix = std::string("qmx42r ") + command + ": QMX-42Rがインストールできていません: ";
      EXPECT_EQ(r.err.rfind(prefix, 0), 0u) << r.err;
      EXPECT_NE(r.err.find(row.reason), std::string::npos) << r.err;
      // Where `systemReason` is empty this holds for any text, since an empty string is found at
      // position 0.
      EXPECT_NE(r.err.find(row.systemReason), std::string::npos) << r.err;
      EXPECT_EQ(r.out, "");
    }
  }
}

TEST(CliCommands, HelpNamesEverySubcommandAndTheExitCodes) {
  const CliResult main = RunCli(Cli({"--help"}, "7"));
  EXPECT_EQ(main.exitCode, 0);
  for (const char* command : {"list", "status", "mode", "output", "cancel", "steptime", "check", "write", "start",
                              "wait", "run", "plot"}) {
    // The line break, the two blanks and the blank after the name tie the match to an entry of the
    // command list; a mention of "run" or "start" within a description does not count.
    EXPECT_NE(main.out.find(std::string("\n  ") + command + " "), std::string::npos) << command;
    const CliResult sub = RunCli(Cli({command, "--help"}, "7"));
    EXPECT_EQ(sub.exitCode, 0) << command;
    EXPECT_NE(sub.out.find("Exit codes:"), std::string::npos) << command;
    EXPECT_NE(sub.out.find("130  interrupted by Ctrl-C"), std::string::npos) << command;
  }
  EXPECT_NE(main.out.find("cancels the run on the unit (0 V)"), std::string::npos);
  // A unit is attached, yet asking for help must not make a single library call.
  EXPECT_EQ(main.log, Lines{});
}

}  // namespace
}  // namespace qmx::test
