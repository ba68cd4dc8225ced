/*
 * Turns the words of the command line into one subcommand call and its exit code. RunCommandLine
 * registers the options with the CLI11 parser, bound to the fields of one Values, lets
 * ValuesBehindSeparator rearrange the words and then parses them. Serial number, mode and step
 * time are judged next, and a chain of comparisons hands the chosen subcommand its values. A
 * failed parse is reported from the raw words, because the bound fields may not have been filled
 * by then; ReportFailure uses the same scan for failures met outside the parse.
 */
#include "cli/command_line.h"

#include <CLI/CLI.hpp>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "cli/exit_codes.h"
#include "cli/global_options.h"
#include "cli/list_command.h"
#include "cli/option_values.h"
#include "cli/output.h"
#include "cli/plot_command.h"
#include "cli/printable_text.h"
#include "cli/run_commands.h"
#include "cli/serve_command.h"
#include "cli/setting_commands.h"
#include "cli/status_command.h"
#include "cli/step_file_commands.h"

namespace qmx::cli {

namespace {

constexpr const char* kDescription =
    "qmx42r drives QMX42R programmable voltage sources from scripts: the same device library, entry rules,\n"
    "step file reader and graph as the QMX42R Tool window. Data goes to standard output, messages to\n"
    "standard error. Without --serial a command works on the one attached unit.";

// Ends with an empty line because kExitCodeHelp is appended directly behind it.
constexpr const char* kFooter =
    "Ctrl-C while a run is followed (start --wait, wait, run) cancels the run on the unit (0 V) and exits\n"
    "with 130; a second Ctrl-C exits at once.\n\n";

// Every value as typed; the tool's own rules judge them after parsing.
struct Values {
  std::string serial;
  bool json = false;
  bool quiet = false;
  std::string mode;
  std::string volts;
  std::string stepTime;
  // Bound by check, write, run and plot alike. One call takes exactly one subcommand, so they
  // cannot overwrite each other's value; mode and stepTime are shared in the same way.
  std::string file;
  std::string outputPath;
  std::string scale;
  bool wait = false;
  bool takeFirst = false;
  ServeRequest serve;
};

// True when one of the options was given on the command line.
template <std::size_t N>
bool AnyGiven(CLI::Option* const (&options)[N]) {
  for (const CLI::Option* option : options) {
    // A null entry is a slot whose option has not been registered. The count decides, not the
    // bound text, so an option given with unusable text still reaches its parser and is refused
    // there.
    if (option != nullptr && option->count() > 0) return true;
  }
  return false;
}

// Words such as "-.5" or "-,5" are values that start with a minus sign, never
// options (every option of ours has a letter after its dash); the argument
// parser would take them for options, so they are moved behind a "--", in
// their order. Negative numbers that start with a digit ("-2.5") the parser
// already reads as values, and they stay where they are so that an option
// can take one.
std::vector<char*> ValuesBehindSeparator(int argc, char** argv) {
  // Static because the returned vector points to it after this function has ended, and an array
  // because the words are non-const char pointers.
  static char separator[] = "--";
  std::vector<char*> words(argv, argv + argc);
  std::vector<char*> values;
  std::size_t end = words.size();
  for (std::size_t i = 1; i < words.size(); ++i) {
    // Words behind a typed "--" are values already, so only those before index `end` are
    // candidates for moving.
    if (std::strcmp(words[i], "--") == 0) {
      end = i;
      break;
    }
  }
  std::vector<char*> kept;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const char* w = words[i];
    // Index 0 is the program's name and is never moved. A lone "-" stays in place, as does
    // anything with a letter, a digit or a second dash after the first. The casts are needed
    // because isalpha and isdigit are undefined for negative char values, which UTF-8 bytes can
    // be.
    const bool dashValue = i > 0 && i < end && w[0] == '-' && w[1] != '\0' && w[1] != '-' &&
                           !std::isalpha(static_cast<unsigned char>(w[1])) &&
                           !std::isdigit(static_cast<unsigned char>(w[1]));
    (dashValue ? values : kept).push_back(words[i]);
  }
  // Example: "qmx42r output -.5 --json" has end = 4, one moved value and three kept words. The
  // first 4 - 1 = 3 kept words come first, then the separator and the value: "qmx42r output --json
  // -- -.5".
  if (values.empty()) return words;
  // Behind the separator: the moved values first, then what already was there.
  std::vector<char*> result(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(end - values.size()));
  result.push_back(separator);
  result.insert(result.end(), values.begin(), values.end());
  // Skips the typed "--" itself, since a separator was already added above.
  if (end < words.size()) result.insert(result.end(), words.begin() + static_cast<std::ptrdiff_t>(end) + 1, words.end());
  return result;
}

// Builds its own Output, so that RunCommandLine can refuse an entry before it has created the one
// the subcommand writes to.
int UsageError(const std::string& command, const std::string& message, bool json) {
  Output output(command, json, false);
  return output.Fail(CommandError::Usage(message));
}

constexpr const char* kCommands[] = {"list", "status", "mode",  "output", "cancel", "steptime",
                                     "check", "write", "start", "wait",   "run",    "plot"};

// What the words ask of a failure's report when they were not (or could not
// be) parsed: --json anywhere before a "--", and the first word that names a
// subcommand.
struct AskedOfReport {
  bool json = false;
  std::string command;
};

AskedOfReport ReadAskedOfReport(int argc, char** argv) {
  AskedOfReport asked;
  for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
    const std::string_view word = argv[i];
    // Behind the separator "--json" would be a value, such as a file of that name, and asks for
    // nothing.
    if (word == "--") break;
    if (word == "--json") asked.json = true;
    // The first subcommand name wins, but the scan goes on because --json may still follow it.
    if (!asked.command.empty()) continue;
    for (const char* command : kCommands) {
      if (word == command) asked.command = command;
    }
  }
  return asked;
}

}  // namespace

int ReportFailure(int argc, char** argv, const CommandError& error) {
  // Works on the raw words, so it needs no successful parse and can be called before
  // RunCommandLine or after it has thrown.
  const AskedOfReport asked = ReadAskedOfReport(argc, argv);
  Output output(asked.command, asked.json, false);
  return output.Fail(error);
}

int RunCommandLine(int argc, char** argv) {
  // The parser keeps references to these fields and writes them during app.parse, so the object
  // has to stay in place until then.
  Values v;
  CLI::App app(kDescription, "qmx42r");
  app.footer(std::string(kFooter) + kExitCodeHelp);
  app.set_version_flag("--version", "qmx42r 1.0");
  // Exactly one subcommand: the code after the parse relies on this when it takes the first chosen
  // one without checking for an empty list.
  app.require_subcommand(1, 1);
  // On Windows the parser would take "/name" for an option by default, and a
  // step file given as "/data/steps.csv" would go missing; the options are
  // written "--name" everywhere. Subcommands inherit this.
  app.allow_windows_style_options(false);
  CLI::Option* serialGiven = app.add_option("--serial", v.serial, "Work on the unit with this serial number (needed when several are attached)");
  app.add_flag("--json", v.json,
               "Write one JSON object to standard output (one a line for each change while following a run)");
  app.add_flag("-q,--quiet", v.quiet, "Show no progress while following a run");

  // Every subcommand takes the options above after its name as well.
  const auto sub = [&](const char* name, const char* description) {
    // A subcommand copies the app's inheritable settings at the moment it is added, so
    // allow_windows_style_options has to be set before the first call of this function.
    CLI::App* command = app.add_subcommand(name, description);
    // Options the subcommand does not know itself are passed up to the app, which is how --json
    // works on either side of the name.
    command->fallthrough();
    command->footer(kExitCodeHelp);
    return command;
  };
  const char* stepTimeHelp = "Step time in ms, 1 to 65536 (digits only, as in the window)";
  const char* modeHelp = "Output mode: direct, pc, trigger-rising, trigger-falling, step-rising, step-falling, or 0-5";
  const char* takeFirstHelp = "Accept a file of more than 16384 values and send its first 16384, as the window loads them";

  CLI::App* list = sub("list", "List the serial numbers of the attached units, one a line");
  CLI::App* status = sub("status", "Show the unit's status, mode, step time, stored step count and step counter");
  CLI::App* mode = sub("mode", "Set the unit's output mode");
  // One slot for each subcommand that takes a mode; run and plot fill the other two below. All of
  // them write v.mode, so a single check after the parse serves all three.
  CLI::Option* modeGiven[] = {mode->add_option("MODE", v.mode, modeHelp)->required(), nullptr, nullptr};
  CLI::App* output = sub("output", "Drive the output to a voltage at once (direct output mode)");
  output->add_option("VOLTS", v.volts, "Voltage, by the window's rules")
      ->required();
  CLI::App* cancel = sub("cancel", "Cancel: output 0 V and end a run");
  CLI::App* stepTime = sub("steptime", "Set the unit's step time");
  // The same scheme for the step time: steptime, check, run and plot each own a slot. A new
  // subcommand with a step time needs a slot here too, or its entry is never judged.
  CLI::Option* stepTimeGiven[] = {stepTime->add_option("MS", v.stepTime, stepTimeHelp)->required(), nullptr, nullptr,
                                  nullptr};
  CLI::App* check = sub("check", "Read a step file and report what it holds; needs no unit");
  check->add_option("FILE", v.file, "Step file")->required();
  stepTimeGiven[1] = check->add_option("--steptime", v.stepTime, "Also give the run's duration at this step time (ms)");
  CLI::App* write = sub("write", "Write a step file's whole sequence into the unit's step memory");
  write->add_option("FILE", v.file, "Step file")->required();
  write->add_flag("--take-first", v.takeFirst, takeFirstHelp);
  CLI::App* start = sub("start", "Start the stored sequence");
  start->add_flag("--wait", v.wait, "Follow the run until the unit is Ready again");
  CLI::App* wait = sub("wait", "Follow a run until the unit is Ready again");
  CLI::App* run = sub("run", "Set mode and step time when given, write a step file, start it and follow it to the end");
  run->add_option("FILE", v.file, "Step file")->required();
  modeGiven[1] = run->add_option("--mode", v.mode, modeHelp);
  stepTimeGiven[2] = run->add_option("--steptime", v.stepTime, stepTimeHelp);
  run->add_flag("--take-first", v.takeFirst, takeFirstHelp);
  CLI::App* plot = sub("plot", "Draw the graph of a step file as the window does and save it as a PNG; needs no unit");
  plot->add_option("FILE", v.file, "Step file")->required();
  plot->add_option("-o,--output", v.outputPath, "PNG file to write")->required();
  stepTimeGiven[3] = plot->add_option("--steptime", v.stepTime, "Step time in ms shown in the summary (none by default)");
  modeGiven[2] = plot->add_option("--mode", v.mode, "Output mode the graph is drawn for (none by default)");
  // The pointer is kept because the scale is judged only in the plot branch, and only when it was
  // given.
  CLI::Option* scaleGiven = plot->add_option(
      "--scale", v.scale, "Device pixels per window pixel, 1 to 4 (1 by default): the window as a screen of that density shows it");

  CLI::App* serve = sub("serve", "Serve the units as a SCPI instrument on a raw TCP socket until Ctrl-C or SIGTERM");
  // Replaces the footer that `sub` has set, so the exit code table has to be appended again.
  serve->footer(std::string(
      "Clients connect to TCPIP::<host>::5025::SOCKET (VISA) and end each message with LF; replies end with LF.\n"
      "Only this machine can connect unless --listen names another address; the protocol has no encryption\n"
      "and no password, so reach it from other machines through a firewall you trust or an SSH tunnel.\n"
      "One line on standard error for each connect, refusal and disconnect.\n\n") + kExitCodeHelp);
  serve->add_option("--listen", v.serve.listen,
                    "ADDRESS:PORT to listen on ([ADDRESS]:PORT for IPv6; port 0: a free one, logged); default 127.0.0.1:5025");
  serve->add_option("--allow", v.serve.allow,
                    "Accept only peers in these ADDRESS[/BITS] blocks, comma-separated; others are refused and logged");
  serve->add_option("--max-sessions", v.serve.maxSessions, "Sessions at once, 1 to 256; more are refused (default 4)");
  serve->add_option("--message-timeout", v.serve.messageTimeout,
                    "Seconds a client may leave a message unfinished before it is dropped (default 10)");
  // Behind the word serve, --serial is this option and no longer the app's, because a subcommand's
  // own options are matched first. Typed before serve, it still sets the app's option. TakeAll
  // keeps the value of each repetition.
  serve->add_option("--serial", v.serve.serials, "With --port: a port whose sessions talk to this unit only")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  serve->add_option("--port", v.serve.ports, "The port for the --serial before it")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);

  try {
    // The vector has no closing null pointer; the parser goes by the count.
    std::vector<char*> words = ValuesBehindSeparator(argc, argv);
    app.parse(static_cast<int>(words.size()), words.data());
  } catch (const CLI::CallForHelp& e) {
    // The help and version requests are exceptions derived from ParseError, so they must be caught
    // before it or they would be reported as usage errors. exit prints the text and returns 0.
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    // A misspelt subcommand is left over as an extra word; say so rather
    // than that a subcommand is missing.
    const std::vector<std::string> rest = app.remaining();
    // With no subcommand recognised, "qmx42r lst" leaves "lst" over and gives: unknown command
    // "lst". A leftover that starts with a dash is an option, and the parser's own text is kept
    // for it.
    const std::string text = app.get_subcommands().empty() && !rest.empty() && !rest.front().empty() &&
                                     rest.front()[0] != '-'
                                 ? "unknown command \"" + rest.front() + "\""
                                 : std::string(e.what());
    // The options were not all taken: the words say whether JSON was asked
    // for. The parser's text repeats the words, which may hold anything.
    const std::string command = app.get_subcommands().empty() ? std::string() : app.get_subcommands().front()->get_name();
    Output report(command, ReadAskedOfReport(argc, argv).json, false);
    const int code = report.Fail(CommandError::Usage(PrintableText(text)));
    // Goes to standard error, so that standard output holds nothing but data for a script to read.
    std::fputs("Run 'qmx42r --help' or 'qmx42r COMMAND --help' for usage.\n", stderr);
    return code;
  }

  // The branches below compare this pointer with those returned by `sub`, not the names.
  const CLI::App* chosen = app.get_subcommands().front();
  const std::string name = chosen->get_name();
  GlobalOptions options;
  options.json = v.json;
  options.quiet = v.quiet;

  // Every entry is judged before a library is loaded, so a refused entry
  // sends nothing to any unit.
  std::string message;
  if (serialGiven->count() > 0) {
    std::int32_t serial = 0;
    if (!ParseSerialValue(v.serial, serial, message)) return UsageError(name, message, v.json);
    options.serial = serial;
  }
  // Stays empty when no mode was given, so that run and plot can tell that from mode 0.
  std::optional<std::uint8_t> modeValue;
  if (AnyGiven(modeGiven)) {
    std::uint8_t m = 0;
    if (!ParseModeValue(v.mode, m, message)) return UsageError(name, message, v.json);
    modeValue = m;
  }
  std::optional<std::uint32_t> stepTimeValue;
  if (AnyGiven(stepTimeGiven)) {
    std::uint32_t ms = 0;
    if (!ParseStepTimeValue(v.stepTime, ms, message)) return UsageError(name, message, v.json);
    stepTimeValue = ms;
  }

  Output out(name, options.json, options.quiet);
  if (chosen == list) return RunList(options, out);
  if (chosen == status) return RunStatus(options, out);
  // MODE is a required argument, so a parse without it has already failed and modeValue is filled
  // here. The same holds for MS and stepTimeValue in the steptime branch.
  if (chosen == mode) return RunMode(options, out, *modeValue);
  if (chosen == output) {
    double volts = 0.0;
    // Judged here because no other subcommand takes a voltage; a refused one returns before
    // RunDirectOutput is called.
    if (!ParseVoltageValue(v.volts, volts, message)) return out.Fail(CommandError::Usage(message));
    return RunDirectOutput(options, out, volts);
  }
  if (chosen == cancel) return RunCancel(options, out);
  if (chosen == stepTime) return RunStepTime(options, out, *stepTimeValue);
  if (chosen == check) return RunCheck(options, out, v.file, stepTimeValue);
  if (chosen == write) return RunWrite(options, out, v.file, v.takeFirst);
  if (chosen == start) return RunStart(options, out, v.wait);
  if (chosen == wait) return RunWait(options, out);
  if (chosen == run) return RunSequence(options, out, RunRequest{v.file, modeValue, stepTimeValue, v.takeFirst});
  if (chosen == serve) return RunServe(options, out, v.serve);
  if (chosen == plot) {
    // Without --scale the picture is drawn at 1.
    double scale = 1.0;
    if (scaleGiven->count() > 0 && !ParseScaleValue(v.scale, scale, message)) {
      return UsageError(name, message, v.json);
    }
    return RunPlot(options, out, PlotRequestOptions{v.file, v.outputPath, stepTimeValue, modeValue, scale});
  }
  // Each subcommand registered above has its branch, so this is reached only when one is added
  // without a branch here.
  return UsageError(name, "unknown command", v.json);
}

}  // namespace qmx::cli
