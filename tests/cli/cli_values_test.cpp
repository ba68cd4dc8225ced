// The command line's pure parts: option values, the progress line and the
// JSON objects, and their numbers under a comma-decimal locale.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

#include "cli/json_values.h"
#include "cli/option_values.h"
#include "cli/output.h"
#include "cli/progress_line.h"
#include "cli/step_sequence.h"
#include "tests/support/skip_or_fail.h"
#include "tests/support/comma_locale.h"

namespace qmx::cli {
namespace {

// Numbers are taken only in their plain one-digit form, 0 to 5, so "05" is refused like "6";
// keywords must match exactly, with no capitals, trailing space or shortened form.
TEST(OptionValues, ModeKeywordsAndNumbers) {
  const struct {
    const char* text;
    int mode;  // -1: refused
  } rows[] = {
      {"direct", 0}, {"pc", 1}, {"trigger-rising", 2}, {"trigger-falling", 3}, {"step-rising", 4},
      {"step-falling", 5}, {"0", 0}, {"5", 5}, {"6", -1}, {"-1", -1}, {"05", -1}, {"PC", -1}, {"", -1},
      {"pc ", -1}, {"step", -1},
  };
  for (const auto& row : rows) {
    // 99 is no mode, so a parse that reports success without storing a value fails the comparison
    // below.
    std::uint8_t mode = 99;
    std::string message;
    const bool ok = ParseModeValue(row.text, mode, message);
    EXPECT_EQ(ok, row.mode >= 0) << '"' << row.text << '"';
    if (ok) {
      EXPECT_EQ(mode, row.mode) << row.text;
      // A keyword reads back as itself.
      if (row.text[0] > '9') {
        EXPECT_STREQ(ModeKeyword(mode), row.text);
      }
    } else {
      EXPECT_NE(message.find("unknown mode"), std::string::npos) << message;
    }
  }
}

// Both parsers answer a refusal with one fixed message, whatever was wrong. A voltage may leave
// out the digits on one side of the point and may use D for the exponent, so "-1D-3" is -0.001,
// but a leading plus or space, a decimal comma and a full-width digit are refused, as is "1e999",
// which overflows a double.
TEST(OptionValues, VoltageAndStepTimeFollowTheWindowsEntries) {
  const struct {
    const char* text;
    bool ok;
    double volts;
  } voltages[] = {
      {"2.5", true, 2.5},   {"-.5", true, -0.5},  {"5.", true, 5.0},       {"1e1", true, 10.0},
      {"-1D-3", true, -0.001}, {"12", true, 12.0}, // the unit, not the entry, judges the range
      {"2,5", false, 0},    {"+1", false, 0},     {"", false, 0},          {" 1", false, 0},
      {"1e999", false, 0},  {"abc", false, 0},    {"１", false, 0},
  };
  for (const auto& row : voltages) {
    double volts = -99;
    std::string message;
    EXPECT_EQ(ParseVoltageValue(row.text, volts, message), row.ok) << row.text;
    if (row.ok) {
      EXPECT_EQ(volts, row.volts) << row.text;
    } else {
      EXPECT_EQ(message, "Voltage Error!");
    }
  }
  // The range is 1 to 65536 whole milliseconds, both ends included. A leading zero does not mean
  // octal: "0100" is 100, not 64. 4294967296 is 2 to the power of 32, one more than the 32-bit
  // result can hold.
  const struct {
    const char* text;
    bool ok;
    std::uint32_t ms;
  } stepTimes[] = {
      {"1", true, 1},      {"65536", true, 65536}, {"0", false, 0},   {"65537", false, 0},
      {"1.5", false, 0},   {"", false, 0},         {"-5", false, 0},  {"4294967296", false, 0},
      {"0100", true, 100},
  };
  for (const auto& row : stepTimes) {
    std::uint32_t ms = 7;
    std::string message;
    EXPECT_EQ(ParseStepTimeValue(row.text, ms, message), row.ok) << row.text;
    if (row.ok) {
      EXPECT_EQ(ms, row.ms) << row.text;
    } else {
      EXPECT_EQ(message, "Step time Error!");
    }
  }
}

// A serial number is a signed 32-bit decimal: 2147483647 is the largest taken and one more is
// refused rather than wrapped. A minus sign is allowed, a plus sign is not.
TEST(OptionValues, SerialNumbers) {
  const struct {
    const char* text;
    bool ok;
    std::int32_t serial;
  } rows[] = {
      {"42001", true, 42001}, {"2147483647", true, 2147483647}, {"-3", true, -3},
      {"2147483648", false, 0}, {"+1", false, 0}, {"", false, 0}, {"42 ", false, 0}, {"0x10", false, 0},
  };
  for (const auto& row : rows) {
    std::int32_t serial = 0;
    std::string message;
    EXPECT_EQ(ParseSerialValue(row.text, serial, message), row.ok) << row.text;
    if (row.ok) {
      EXPECT_EQ(serial, row.serial);
    }
  }
}

// Leaves `volts` unset, which the progress line omits and the JSON shows as null; tests that need
// a voltage set it afterwards. The arguments are all plain integers, so a swapped pair would
// compile unnoticed.
RunReading Reading(std::int32_t status, std::int32_t counter, std::int32_t steps, std::int32_t mode,
                   std::int32_t stepTimeMs, std::int64_t msInStep = 0) {
  RunReading r;
  r.status = status;
  r.counter = counter;
  r.steps = steps;
  r.mode = mode;
  r.stepTimeMs = stepTimeMs;
  r.msInStep = msInStep;
  return r;
}

TEST(ProgressLine, PercentTimeLeftAndAwaitedEdge) {
  // The counter includes the step now running. At 30 ms into step 3 of 8, five whole steps and 70
  // ms remain: 5 * 100 + 70 = 570, and 3 / 8 is cut from 37.5 to 37 percent. A step past its time
  // counts as 0 left, and a counter of 12 is treated as 8. Time left is known only while running
  // in modes 1 to 3, as modes 4 and 5 need an edge for each step; an edge is named only while
  // waiting.
  const struct {
    const char* name;
    RunReading reading;
    int percent;
    std::optional<std::int64_t> msLeft;
    std::optional<std::string> edge;
  } rows[] = {
      {"PC start, before the first step", Reading(3, 0, 8, 1, 100), 0, 800, std::nullopt},
      {"PC start, 30 ms into step 3 of 8", Reading(3, 3, 8, 1, 100, 30), 37, 570, std::nullopt},
      {"the last step, its time up", Reading(3, 8, 8, 1, 100, 250), 100, 0, std::nullopt},
      {"Ready: nothing left", Reading(1, 8, 8, 1, 100), 100, std::nullopt, std::nullopt},
      {"trigger start waiting", Reading(2, 0, 8, 2, 100), 0, std::nullopt, "rising"},
      {"trigger start falling, running", Reading(3, 2, 8, 3, 100), 25, 700, std::nullopt},
      {"step trigger between steps", Reading(2, 5, 8, 5, 100), 62, std::nullopt, "falling"},
      {"step trigger running", Reading(3, 5, 8, 4, 100), 62, std::nullopt, std::nullopt},
      {"no steps", Reading(3, 1, 0, 1, 100), 0, std::nullopt, std::nullopt},
      {"counter beyond the steps", Reading(3, 12, 8, 1, 100), 100, 100, std::nullopt},
      {"unknown mode", Reading(2, 0, 8, -1, 100), 0, std::nullopt, std::nullopt},
      {"longest run", Reading(3, 0, 16384, 1, 65536), 0, std::int64_t{16384} * 65536, std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ReadingPercent(row.reading), row.percent);
    EXPECT_EQ(MillisecondsLeft(row.reading), row.msLeft);
    EXPECT_EQ(AwaitedEdge(row.reading), row.edge);
  }
}

// Tenths are rounded up, so 1 ms already shows as 0.1 s, and from one minute on the text changes
// to minutes and seconds. The longest run is 1073741.824 s: 298 hours leave 941.824 s, which is
// 15:42 once rounded up. A negative time shows as zero.
TEST(ProgressLine, DurationsForPeople) {
  const struct {
    std::int64_t ms;
    const char* text;
  } rows[] = {
      {0, "0.0 s"}, {1, "0.1 s"}, {3200, "3.2 s"}, {59900, "59.9 s"}, {60000, "1:00"},
      {125000, "2:05"}, {3725000, "1:02:05"}, {std::int64_t{16384} * 65536, "298:15:42"}, {-5, "0.0 s"},
  };
  for (const auto& row : rows) EXPECT_EQ(DurationText(row.ms), row.text) << row.ms;
}

TEST(ProgressLine, BarFitsTheTerminalAndShowsTheFigures) {
  // Fifteen whole steps and 60 ms of this one remain, 1560 ms, shown as 1.6 s.
  RunReading r = Reading(3, 5, 20, 1, 100, 40);
  r.volts = -2.5;
  const std::string wide = ProgressBarLine(r, 120);
  // The bar is 40 cells here although 120 columns have room for more; 25 percent fills 10 of them.
  EXPECT_EQ(wide, "[##########..............................]  step 5/20  25%  -2.5000 V  1.6 s left");
  EXPECT_EQ(ProgressPlainLine(r), "Running  step 5/20  25%  -2.5000 V  1.6 s left");

  // A narrower terminal gets a shorter bar, and never a line that wraps.
  for (const int columns : {80, 60, 40, 20, 1}) {
    const std::string line = ProgressBarLine(r, columns);
    // One column stays free so that the cursor does not wrap. A single column leaves no room for
    // that, hence the minimum of 1, which holds just the bracket.
    EXPECT_LE(static_cast<int>(line.size()), std::max(columns - 1, 1)) << columns;
    EXPECT_EQ(line[0], '[') << columns;
  }
  // The figures take 39 characters and the brackets 2, so of the 59 usable columns 18 are left for
  // the bar; a quarter of 18 is 4.5, cut to 4 filled cells.
  EXPECT_EQ(ProgressBarLine(r, 60), "[####..............]  step 5/20  25%  -2.5000 V  1.6 s left");

  const RunReading waiting = Reading(2, 0, 3, 2, 100);
  EXPECT_EQ(ProgressPlainLine(waiting), "Waiting  step 0/3  0%  waiting for a rising trigger edge");
  EXPECT_EQ(ProgressPlainLine(Reading(1, 3, 3, 1, 100)), "Ready  step 3/3  100%");
  // A status without a name is shown by its number.
  EXPECT_EQ(ProgressPlainLine(Reading(9, 0, 3, 1, 100)), "status 9  step 0/3  0%");
}

TEST(JsonValues, ReadingAndFigures) {
  RunReading r = Reading(3, 3, 8, 1, 100, 30);
  r.volts = 0.1;
  EXPECT_EQ(JsonLine(ReadingObject(r)),
            R"({"status":3,"statusName":"Running","counter":3,"steps":8,"percent":37,"volts":0.1,"msLeft":570,)"
            R"("awaitedEdge":null})");
  EXPECT_EQ(JsonLine(ReadingObject(Reading(2, 0, 3, 4, 0))),
            R"({"status":2,"statusName":"Waiting","counter":0,"steps":3,"percent":0,"volts":null,"msLeft":null,)"
            R"("awaitedEdge":"rising"})");
  // Only the first 33 characters are compared, just enough to show that an unknown status gives a
  // null name instead of an invented one.
  EXPECT_EQ(JsonLine(ReadingObject(Reading(7, 0, 0, 1, 0))).substr(0, 33), R"({"status":7,"statusName":null,"co)");

  // Values beyond 10 either way are refused: -10.5, 11.25 and -11.0. Only 11.25 also lies beyond
  // 11 and is clipped. Five steps of 250 ms make 1250.
  const SequenceFigures f = ComputeFigures({1.5, -10.5, 11.25, 10.0, -11.0}, 250);
  EXPECT_EQ(JsonLine(FiguresObject(f)),
            R"({"steps":5,"minimum":-11.0,"maximum":11.25,"refused":3,"clipped":1,"durationMs":1250})");
  // Without values there is no minimum or maximum, and without a step time no duration, so these
  // are null and not 0.
  EXPECT_EQ(JsonLine(FiguresObject(ComputeFigures({}, std::nullopt))),
            R"({"steps":0,"minimum":null,"maximum":null,"refused":0,"clipped":0,"durationMs":null})");
}

TEST(JsonValues, TextThatIsNotUtf8IsReplacedNotRefused) {
  JsonObject object;
  object["file"] = std::string("bad\xff name.csv");
  // The stray byte becomes U+FFFD, written as EF BF BD in UTF-8. The space after each escape
  // matters: a hex digit there would be read as part of it.
  EXPECT_EQ(JsonLine(object), "{\"file\":\"bad\xEF\xBF\xBD name.csv\"}");
}

TEST(StepFigures, CountsRefusedAndClippedValuesAtTheirLimits) {
  // -10 and +10 are the unit's own limits; +-11 the graph's.
  const SequenceFigures f = ComputeFigures({-10.0, 10.0, -10.000001, 10.000001, 11.0, -11.0, 11.000001, -20}, 65536);
  // A value exactly on a limit is still inside it. The six refused are all but -10 and 10, and
  // they include the two clipped ones, 11.000001 and -20.
  EXPECT_EQ(f.count, 8);
  EXPECT_EQ(f.refused, 6);
  EXPECT_EQ(f.clipped, 2);
  EXPECT_EQ(f.minimum, -20);
  EXPECT_EQ(f.maximum, 11.000001);
  EXPECT_EQ(f.durationMs, std::int64_t{8} * 65536);
}

// Qt, loaded by `plot`, sets the process locale from the environment; the
// command line's numbers must not change with it.
TEST(CliNumbers, IgnoreACommaDecimalLocale) {
  // Results are collected while the comma locale is in force and compared after its guard object
  // has been destroyed.
  std::string json;
  std::string bar;
  std::string figures;
  double volts = 0;
  bool parsed = false;
  {
    const test::CommaDecimalLocale comma;
    // Without this check the test would pass under a point locale and prove nothing.
    if (!comma.Active()) {
#ifdef _WIN32
      FAIL() << "the C runtime offers no comma-decimal locale";
#else
      QMX42R_SKIP_OR_FAIL() << "no comma-decimal locale could be set up";
#endif
    }
    RunReading r = Reading(3, 3, 8, 1, 100, 30);
    r.volts = -2.25;
    json = JsonLine(ReadingObject(r));
    bar = ProgressBarLine(r, 200);
    figures = JsonLine(FiguresObject(ComputeFigures({0.5, 2.75}, 100)));
    std::string message;
    // A parser that followed the locale would stop at the point and read 2, or refuse the text.
    parsed = ParseVoltageValue("2.5", volts, message);
  }
  EXPECT_NE(json.find("\"volts\":-2.25"), std::string::npos) << json;
  EXPECT_NE(bar.find("-2.2500 V"), std::string::npos) << bar;
  EXPECT_NE(bar.find("0.6 s left"), std::string::npos) << bar;
  EXPECT_NE(figures.find("\"minimum\":0.5,\"maximum\":2.75"), std::string::npos) << figures;
  EXPECT_TRUE(parsed);
  EXPECT_EQ(volts, 2.5);
}

}  // namespace
}  // namespace qmx::cli
