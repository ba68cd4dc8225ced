// `qmx42r plot` through its module, against the graph library called in this
// process with the same request: the picture must be the same pixels, so
// that the file, step time and mode cross the module's boundary unchanged.
// (The library itself is checked against the real window in test_cli_plot.)
#include <gtest/gtest.h>

#include <QImage>
#include <QString>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/step_file_plot.h"
#include "tests/cli/cli_process.h"
#include "tests/cli/cli_test_support.h"

namespace qmx::test {
namespace {

using Lines = std::vector<std::string>;

QImage Load(const std::string& path) {
  QImage image(QString::fromStdString(path));
  return image.convertToFormat(QImage::Format_RGB32);
}

TEST(CliPlot, DrawsWhatTheGraphLibraryDrawsForTheSameRequest) {
  const std::string mixed = TemporaryFile("plot-mixed.csv", "1\n-2.5\n12\n-11.5\n4\n0\n9.75\n");
  const std::string tooMany = TemporaryFile("plot-too-many.csv", StepFileText(16390));
  const struct {
    const char* name;
    std::string file;
    Lines options;
    std::int32_t stepTimeMs;
    std::int32_t mode;
    std::int32_t steps;
    double scale = 1.0;
  } rows[] = {
      {"no unit state", mixed, {}, 0, -1, 7},
      {"PC start at 250 ms", mixed, {"--steptime", "250", "--mode", "pc"}, 250, 1, 7},
      {"step trigger, no duration", mixed, {"--steptime", "250", "--mode", "4"}, 250, 4, 7},
      {"more values than the unit holds", tooMany, {"--steptime", "65536", "--mode", "direct"}, 65536, 0, 16384},
      {"at 150 %", mixed, {"--steptime", "250", "--mode", "pc", "--scale", "1.5"}, 250, 1, 7, 1.5},
      {"at 200 %", mixed, {"--scale", "2"}, 0, -1, 7, 2.0},
  };
  int plainWidth = 0;
  int plainHeight = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string out = TemporaryFile(std::string(row.name) + "-cli.png", "");
    Lines args = {"plot", row.file, "-o", out};
    args.insert(args.end(), row.options.begin(), row.options.end());
    const CliResult r = RunCli(Cli(args, "7"));
    ASSERT_EQ(r.exitCode, 0) << r.err;

    cli::PlotRequest request;
    request.stepFile = row.file;
    request.outputPath = TemporaryFile(std::string(row.name) + "-library.png", "");
    request.stepTimeMs = row.stepTimeMs;
    request.outputMode = row.mode;
    request.scale = row.scale;
    const cli::PlotResult expected = cli::PlotStepFile(request);
    ASSERT_EQ(expected.error, cli::PlotError::kNone) << expected.message;
    if (row.scale == 1.0) {
      plainWidth = expected.width;
      plainHeight = expected.height;
    } else {
      // The window's pixels times the scale: the picture a screen that dense shows.
      EXPECT_EQ(expected.width, static_cast<int>(std::ceil(plainWidth * row.scale)));
      EXPECT_EQ(expected.height, static_cast<int>(std::ceil(plainHeight * row.scale)));
    }

    EXPECT_EQ(r.out, out + ": " + std::to_string(row.steps) + " steps, " + std::to_string(expected.width) + "x" +
                         std::to_string(expected.height) + " pixels\n");
    EXPECT_EQ(r.err, expected.warning.empty() ? std::string() : "qmx42r plot: " + expected.warning + "\n");
    const QImage picture = Load(out);
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.width(), expected.width);
    EXPECT_EQ(picture.height(), expected.height);
    EXPECT_TRUE(picture == Load(request.outputPath)) << "the pictures differ";
    // No unit is needed, so the device library is not even loaded.
    EXPECT_EQ(r.log, Lines{});
  }
}

TEST(CliPlot, FailuresAndTheirExitCodes) {
  const std::string file = TemporaryFile("plot-ok.csv", "1\n2\n");
  const std::string invalid = TemporaryFile("plot-invalid.csv", "1\nx\n");
  const struct {
    Lines args;
    int exitCode;
    std::string message;
  } rows[] = {
      {{"plot", invalid, "-o", TemporaryFile("a.png", "")}, 3,
       invalid + ": 無効なデータが含まれています。\n\n読み込みを中止しました。\n"},
      {{"plot", file + ".absent", "-o", TemporaryFile("b.png", "")}, 3, file + ".absent: ファイルオープンエラーです。\n"},
      {{"plot", file, "-o", "/nonexistent-folder/c.png"}, 5, "cannot write"},
      {{"plot", file, "-o", TemporaryFile("d.png", ""), "--steptime", "0"}, 2, "Step time Error!\n"},
      {{"plot", file, "-o", TemporaryFile("e.png", ""), "--mode", "9"}, 2, "unknown mode \"9\""},
      {{"plot", file}, 2, ""},
      {{"plot", file, "-o", TemporaryFile("f.png", ""), "--scale", "0.5"}, 2, "invalid scale \"0.5\""},
      {{"plot", file, "-o", TemporaryFile("g.png", ""), "--scale", "1,5"}, 2, "invalid scale \"1,5\""},
      {{"plot", file, "-o", TemporaryFile("h.png", ""), "--scale", "4.01"}, 2, "a number from 1 to 4"},
      {{"plot", file, "-o", TemporaryFile("i.png", ""), "--scale", "nan"}, 2, "a number from 1 to 4"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.args.back());
    const CliResult r = RunCli(Cli(row.args, "7"));
    EXPECT_EQ(r.exitCode, row.exitCode) << r.err;
    EXPECT_NE(r.err.find(row.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }

  // With --json the picture that could not be written is an object too.
  const CliResult js = RunCli(Cli({"plot", file, "-o", "/nonexistent-folder/c.png", "--json"}, "7"));
  EXPECT_EQ(js.exitCode, 5);
  const nlohmann::json object = nlohmann::json::parse(js.out, nullptr, false);
  EXPECT_EQ(object["command"], "plot") << js.out;
  EXPECT_EQ(object["ok"], false);
  EXPECT_EQ(object["exitCode"], 5);
  EXPECT_EQ(js.err, "qmx42r plot: " + object["message"].get<std::string>() + "\n");
}

// A name can hold any byte but '/': what the program prints of it reaches a
// terminal as text, never as a control or a line of its own.
TEST(CliPlot, NamesArePrintedWithTheirControlsEscaped) {
  const std::string steps = TemporaryFile("plot-named.csv", "1\n2\n");
  const std::string folder = std::filesystem::path(steps).parent_path().string();
#ifdef _WIN32
  const std::string raw = "\xe2\x80\xaeevil.png";  // a right-to-left override: Windows names take no controls
  const std::string shown = "\\xe2\\x80\\xaeevil.png";
#else
  const std::string raw = "\x1b]0;owned\x07\nqmx42r: \xff.png";
  const std::string shown = "\\x1b]0;owned\\x07\\x0aqmx42r: \\xff.png";
#endif
  const CliResult r = RunCli(Cli({"plot", steps, "-o", folder + "/" + raw}, "7"));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out.rfind(folder + "/" + shown + ": 2 steps, ", 0), 0u) << r.out;
  EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << r.out;

  const CliResult check = RunCli(Cli({"check", folder + "/" + raw}, "7"));
  EXPECT_EQ(check.exitCode, 3);
  EXPECT_EQ(check.err.rfind("qmx42r check: " + folder + "/" + shown + ": ", 0), 0u) << check.err;
}

// Qt, which the module loads, sets the process locale from the environment;
// what the program writes after it must not change.
TEST(CliPlot, OutputIsTheSameUnderACommaDecimalLocale) {
  const std::string file = TemporaryFile("plot-locale.csv", "0.5\n-2.75\n");
  const std::string out = TemporaryFile("plot-locale.png", "");
  CliRun plain = Cli({"plot", file, "-o", out, "--steptime", "1500", "--json"}, "7");
  const CliRun comma = WithCommaDecimalLocale(plain);
  const CliResult a = RunCli(plain);
  const QImage first = Load(out);
  const CliResult b = RunCli(comma);
  EXPECT_EQ(a.exitCode, 0) << a.err;
  EXPECT_EQ(b.exitCode, 0) << b.err;
  EXPECT_EQ(b.out, a.out);
  EXPECT_EQ(b.err, a.err);
  EXPECT_TRUE(Load(out) == first) << "the picture changed with the locale";
}

// The module is found beside the program (on Windows) or in the library
// folder next to it, never through a search path; a program without it says
// so (exit 4), and so does one with a broken module.
TEST(CliPlot, AMissingOrBrokenModuleIsExitFour) {
  const std::string root = TemporaryFile("installed.keep", "") + ".d";
  std::filesystem::create_directories(root + "/bin");
#ifdef _WIN32
  const std::string program = root + "/bin/qmx42r.exe";
  const std::string moduleFolder = root + "/bin";
  const std::string moduleFile = "libqmx42r_plot.dll";
  const std::string shownPath = std::filesystem::path(root + "/bin/" + moduleFile).make_preferred().string();
  const char* const searchPath = "PATH";
  const char* const brokenReason = "(error 193)";
#else
  const std::string program = root + "/bin/qmx42r";
  const std::string moduleFolder = root + "/lib/qmx42r";
  const std::string moduleFile = "libqmx42r_plot.so";
  const std::string shownPath = root + "/bin/../lib/qmx42r/" + moduleFile;
  const char* const searchPath = "LD_LIBRARY_PATH";
  const char* const brokenReason = "file too short";
#endif
  std::filesystem::copy_file(QMX42R_TEST_CLI, program);
  const std::string file = TemporaryFile("plot-module.csv", "1\n2\n");
  CliRun run = Cli({"plot", file, "-o", root + "/out.png"}, "7");
  run.program = program;
  // A module of the right name on the search path must not be taken (on
  // Windows the path keeps its folders too, which hold Qt's libraries).
  std::string searched = std::filesystem::path(QMX42R_TEST_PLOT_MODULE).parent_path().string();
#ifdef _WIN32
  if (const char* own = std::getenv("PATH")) searched += std::string(";") + own;
#endif
  run.env[searchPath] = searched;

  const CliResult missing = RunCli(run);
  EXPECT_EQ(missing.exitCode, 4);
  EXPECT_NE(missing.err.find("qmx42r plot: the plot module is missing or incomplete: " + shownPath),
            std::string::npos)
      << missing.err;
  EXPECT_FALSE(std::filesystem::exists(root + "/out.png"));

  std::filesystem::create_directories(moduleFolder);
  { std::ofstream(moduleFolder + "/" + moduleFile) << "not a library\n"; }
  const CliResult broken = RunCli(run);
  EXPECT_EQ(broken.exitCode, 4);
  EXPECT_NE(broken.err.find(brokenReason), std::string::npos) << broken.err;

  std::filesystem::remove(moduleFolder + "/" + moduleFile);
  std::filesystem::copy_file(QMX42R_TEST_PLOT_MODULE, moduleFolder + "/" + moduleFile);
  const CliResult installed = RunCli(run);
  EXPECT_EQ(installed.exitCode, 0) << installed.err;
  EXPECT_TRUE(std::filesystem::exists(root + "/out.png"));
}

}  // namespace
}  // namespace qmx::test
