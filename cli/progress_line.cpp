/*
 * Turns one RunReading into the text shown for it, without keeping state between calls. The bar
 * line and the plain line share the same step, percent and detail pieces. The detail shows either
 * an awaited edge, which needs the waiting status, or the time left, which needs the running
 * status, so the two do not appear together.
 */
#include "cli/progress_line.h"

#include <algorithm>

#include "core/run_progress.h"
#include "core/unit_names.h"
#include "input/numeric_text.h"

namespace qmx::cli {

namespace {

constexpr int kMinBarWidth = 10;
constexpr int kMaxBarWidth = 40;

std::string StatusText(std::int32_t status) {
  // A status without a name is shown by its number, as "status 7".
  if (const char* name = StatusName(status)) return name;
  return "status " + std::to_string(status);
}

std::string StepText(const RunReading& r) {
  return "step " + std::to_string(r.counter) + "/" + std::to_string(r.steps);
}

std::string PercentText(const RunReading& r) { return std::to_string(ReadingPercent(r)) + "%"; }

// What follows the step and percent: the voltage, then time left or the
// awaited edge.
std::string DetailText(const RunReading& r) {
  std::string text;
  if (r.volts) text += "  " + FixedDecimalText(*r.volts, 4) + " V";
  if (const auto edge = AwaitedEdge(r)) {
    text += "  waiting for a " + *edge + " trigger edge";
  } else if (const auto left = MillisecondsLeft(r)) {
    text += "  " + DurationText(*left) + " left";
  }
  return text;
}

}  // namespace

int ReadingPercent(const RunReading& reading) { return RunProgressPercent(reading.counter, reading.steps); }

std::optional<std::int64_t> MillisecondsLeft(const RunReading& r) {
  // Only PC start and the two trigger starts are paced by the step time, and
  // the latter only once their trigger came.
  if (r.status != kStatusRunning || r.mode < 1 || r.mode > 3 || r.stepTimeMs < 1 || r.steps < 1) return std::nullopt;
  const std::int64_t stepMs = r.stepTimeMs;
  // A counter read outside the sequence is pulled into range, so that the time left cannot turn
  // negative.
  const std::int64_t counter = std::clamp<std::int64_t>(r.counter, 0, r.steps);
  // Before the first step the whole sequence is still to come. The product is formed in 64 bits,
  // since two 32-bit factors could overflow.
  if (counter == 0) return static_cast<std::int64_t>(r.steps) * stepMs;
  const std::int64_t inStep = std::clamp<std::int64_t>(r.msInStep, 0, stepMs);
  // Full steps still to come plus the rest of this one: with 10 steps of 500 ms, counter 4 and 200
  // ms spent, 6 * 500 + 300 = 3300 ms.
  return (r.steps - counter) * stepMs + (stepMs - inStep);
}

std::optional<std::string> AwaitedEdge(const RunReading& r) {
  if (r.status != kStatusWaiting) return std::nullopt;
  // Modes 4 and 5 wait for an edge too, though MillisecondsLeft gives no time for them.
  switch (r.mode) {
    case 2:
    case 4: return std::string("rising");
    case 3:
    case 5: return std::string("falling");
    default: return std::nullopt;
  }
}

std::string DurationText(std::int64_t ms) {
  ms = std::max<std::int64_t>(ms, 0);
  if (ms < 60000) {
    // Tenths of a second, rounded up so that "0.0 s" only shows at the end.
    const std::int64_t tenths = (ms + 99) / 100;
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " s";
  }
  // Rounded up to whole seconds: 124001 ms becomes 125 s and shows as "2:05".
  const std::int64_t seconds = (ms + 999) / 1000;
  const std::int64_t h = seconds / 3600;
  const std::int64_t m = seconds / 60 % 60;
  const std::int64_t s = seconds % 60;
  const auto two = [](std::int64_t v) { return (v < 10 ? "0" : "") + std::to_string(v); };
  if (h > 0) return std::to_string(h) + ":" + two(m) + ":" + two(s);
  return std::to_string(m) + ":" + two(s);
}

std::string ProgressBarLine(const RunReading& r, int columns) {
  const std::string rest = "  " + StepText(r) + "  " + PercentText(r) + DetailText(r);
  // One column stays free so that the line does not wrap, which would break redrawing it in place.
  const int usable = std::max(columns - 1, 1);
  // The 2 stands for the brackets. With 80 columns and 30 bytes of text, 47 remain and the bar is
  // capped at 40.
  const int room = usable - static_cast<int>(rest.size()) - 2;
  const int width = std::clamp(room, kMinBarWidth, kMaxBarWidth);
  // Rounded down, so the bar is not full before 100 percent: a width of 40 at 37 percent gives 14
  // marks.
  const int filled = static_cast<int>(static_cast<std::int64_t>(width) * ReadingPercent(r) / 100);
  std::string line = "[" + std::string(static_cast<std::size_t>(filled), '#') +
                     std::string(static_cast<std::size_t>(width - filled), '.') + "]" + rest;
  // A terminal too narrow for the whole line gets its beginning.
  if (static_cast<int>(line.size()) > usable) line.resize(static_cast<std::size_t>(usable));
  return line;
}

// There is no bar here, so the line opens with the status, and its length is not limited.
std::string ProgressPlainLine(const RunReading& r) {
  return StatusText(r.status) + "  " + StepText(r) + "  " + PercentText(r) + DetailText(r);
}

}  // namespace qmx::cli
