#pragma once

#include <cstdint>
#include <optional>
#include <string>

// What following a run shows, as pure functions of one reading of the unit.
namespace qmx::cli {

// One reading of a unit during a run, with what the command knows besides.
struct RunReading {
  std::int32_t status = -1;           // as read: 0 No data, 1 Ready, 2 Waiting, 3 Running
  std::int32_t counter = 0;           // the step counter as read (1-based step being output; 0 before the first)
  std::int32_t steps = 0;             // steps of the stored sequence
  std::int32_t mode = -1;             // the unit's output mode; -1 unknown
  std::int32_t stepTimeMs = 0;        // 0 unknown
  std::optional<double> volts;        // the running step's voltage, when the sequence is known
  std::int64_t msInStep = 0;          // how long the counter has shown this value
};

// The run's progress in percent, as the window's progress bar shows it.
int ReadingPercent(const RunReading& reading);

// Time left until the unit is Ready again, when the step time paces the run
// (PC start, and trigger start once triggered); none otherwise.
std::optional<std::int64_t> MillisecondsLeft(const RunReading& reading);

// The edge the unit waits for ("rising" or "falling"), when it waits for one.
std::optional<std::string> AwaitedEdge(const RunReading& reading);

// A duration for people: "3.2 s" below a minute, "2:05" or "1:02:05" above.
std::string DurationText(std::int64_t ms);

// The line redrawn in place on a terminal: a bar, step i of n, percent, the
// step's voltage, time left or the awaited trigger; at most `columns` - 1
// characters, so that it never wraps.
std::string ProgressBarLine(const RunReading& reading, int columns);

// One line per change, for a pipe or a file.
std::string ProgressPlainLine(const RunReading& reading);

}  // namespace qmx::cli
