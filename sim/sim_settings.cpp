/*
 * Turns the text of environment variables into a Settings value: units with their starting states,
 * speed, trigger period, fault rules and file paths. ReadSettings hands each variable that is set
 * to its parser, which splits the text at separators, trims the pieces and checks them against
 * fixed bounds. A unit entry passes two stages: ParseUnitOption stores single values in whatever
 * order they come, then CheckUnitState judges the combination. The public parsers build their
 * results in locals and hand them over only on success, and the first error ends the parsing with
 * its message.
 */
#include "sim_settings.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>
#include <string>
#include <system_error>

namespace qmx::sim {

namespace {

std::string_view Trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// Keeps empty pieces, so there is one more piece than separators: "1;;2" gives three, and an empty
// text gives one empty piece. The views point into `text`, which must outlive them.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t at = text.find(separator);
    parts.push_back(Trim(text.substr(0, at)));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

std::string Quoted(std::string_view text) {
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted += '\'';
  quoted += text;
  quoted += '\'';
  return quoted;
}

// A whole decimal integer in [min, max]; no sign but '-', no blanks inside.
bool ParseInteger(std::string_view text, std::int64_t min, std::int64_t max, std::int64_t& out) {
  std::int64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // `ptr != end` refuses trailing characters such as the ms in "12ms"; an empty text already fails
  // in from_chars. `out` is written only after all these checks.
  if (ec != std::errc{} || ptr != end || value < min || value > max) return false;
  out = value;
  return true;
}

// Whether a decimal number (as std::from_chars takes it) that is out of the
// range of a double lies below its smallest magnitude rather than beyond its
// largest: whether its first significant digit, the exponent counted, stands
// after the point. Such a number is at most a few hundred places off either
// way, so the sign of that position tells them apart.
bool IsBelowSmallestDouble(std::string_view text) {
  std::size_t i = text.empty() || text[0] != '-' ? 0 : 1;
  std::int64_t position = 0;  // the first significant digit's power of ten, plus one
  bool significant = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    significant = significant || text[i] != '0';
    if (significant) ++position;
  }
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      if (significant) continue;
      if (text[i] != '0') {
        significant = true;
      } else {
        --position;
      }
    }
  }
  std::int64_t exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    const bool negative = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      // Capped, so that a very long exponent cannot overflow while its digits are still read to
      // the end.
      exponent = std::min<std::int64_t>(exponent * 10 + (text[i] - '0'), 1'000'000'000);
    }
    if (negative) exponent = -exponent;
  }
  // 0.00012e-320 has position -3 and exponent -320, so the sum -323 marks it as too small; 12e400
  // gives 2 + 400 = 402 and is too large.
  return position + exponent <= 0;
}

// A whole decimal number, finite. One too small for a double is the zero it
// rounds to, as any other number is the double nearest to it.
bool ParseNumber(std::string_view text, double& out) {
  double value = 0.0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::general);
  // On a number out of range from_chars leaves `value` alone but still moves `ptr` past the
  // number, so trailing characters are noticed here too.
  if (ec == std::errc::result_out_of_range && ptr == end && IsBelowSmallestDouble(text)) {
    // 1e-400 becomes 0.0 and -1e-400 becomes -0.0, while 1e400 goes on to the check below and is
    // refused.
    out = text[0] == '-' ? -0.0 : 0.0;
    return true;
  }
  // from_chars also accepts inf and nan, which isfinite turns away.
  if (ec != std::errc{} || ptr != end || !std::isfinite(value)) return false;
  out = value;
  return true;
}

bool ParseVolts(std::string_view text, double& out) {
  double value = 0.0;
  if (!ParseNumber(text, value) || !IsVoltageInRange(value)) return false;
  out = value;
  return true;
}

const std::string kVoltageRange = "a number from -10 to 10";

// What the options of one unit said beyond the values they set.
struct GivenOptions {
  std::set<std::string> names;
  // A view into the entry's text, valid only while that text lives. Kept beside the unit's own
  // state because nodata and ready both become kIdle there.
  std::string_view state;  // as written: nodata, ready, waiting, running
  bool step = false;
  bool output = false;
};

// Stores one name=value in `unit` and notes in `given` what CheckUnitState needs later. It checks
// each value only by itself, because options come in any order and `steps` may follow `step`. On
// failure `unit` may be partly filled; ParseUnits then drops it.
bool ParseUnitOption(std::string_view option, UnitSetup& unit, GivenOptions& given, std::string& error) {
  const std::size_t eq = option.find('=');
  if (eq == std::string_view::npos) {
    error = "option " + Quoted(option) + " is not of the form name=value";
    return false;
  }
  const std::string name(Trim(option.substr(0, eq)));
  const std::string_view value = Trim(option.substr(eq + 1));
  if (!given.names.insert(name).second) {
    error = "option " + Quoted(name) + " is given twice";
    return false;
  }
  std::int64_t number = 0;
  if (name == "mode") {
    // Any value of a byte is accepted, also modes above kMaxOutputMode: a unit can idle in such a
    // mode, but CheckUnitState refuses it as waiting or running.
    if (!ParseInteger(value, 0, 255, number)) {
      error = "mode " + Quoted(value) + " is not a whole number from 0 to 255";
      return false;
    }
    unit.mode = static_cast<std::uint8_t>(number);
  } else if (name == "steptime") {
    if (!ParseInteger(value, kMinStepTimeMs, kMaxStepTimeMs, number)) {
      error = "steptime " + Quoted(value) + " is not a whole number of ms from " +
              std::to_string(kMinStepTimeMs) + " to " + std::to_string(kMaxStepTimeMs);
      return false;
    }
    unit.stepTimeMs = static_cast<std::uint32_t>(number);
  } else if (name == "steps") {
    // An empty value still gives one empty piece, which fails as step 1, so "steps=" cannot stand
    // for an empty sequence.
    const std::vector<std::string_view> values = Split(value, '|');
    if (values.size() > static_cast<std::size_t>(kMaxSteps)) {
      error = "steps has " + std::to_string(values.size()) + " values, more than " + std::to_string(kMaxSteps);
      return false;
    }
    std::vector<double> steps;
    steps.reserve(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
      double volts = 0.0;
      if (!ParseVolts(values[i], volts)) {
        error = "step " + std::to_string(i + 1) + " " + Quoted(values[i]) + " is not " + kVoltageRange;
        return false;
      }
      steps.push_back(volts);
    }
    unit.steps = std::move(steps);
  } else if (name == "state") {
    // Both words mean an idle unit: Unit::Status tells them apart by whether there are steps. The
    // word itself is kept in `given.state` to be checked against the steps.
    if (value == "nodata" || value == "ready") {
      unit.state = StartState::kIdle;
    } else if (value == "waiting") {
      unit.state = StartState::kWaiting;
    } else if (value == "running") {
      unit.state = StartState::kRunning;
    } else {
      error = "state " + Quoted(value) + " is none of nodata, ready, waiting, running";
      return false;
    }
    given.state = value;
  } else if (name == "step") {
    if (!ParseInteger(value, 0, kMaxSteps, number)) {
      error = "step " + Quoted(value) + " is not a whole number from 0 to " + std::to_string(kMaxSteps);
      return false;
    }
    unit.step = static_cast<std::int32_t>(number);
    given.step = true;
  } else if (name == "output") {
    if (!ParseVolts(value, unit.output)) {
      error = "output " + Quoted(value) + " is not " + kVoltageRange;
      return false;
    }
    given.output = true;
  } else if (name == "trigger") {
    if (!ParseInteger(value, 0, kMaxTriggerPeriodMs, number)) {
      error = "trigger " + Quoted(value) + " is not a whole number of ms from 0 to " +
              std::to_string(kMaxTriggerPeriodMs);
      return false;
    }
    unit.triggerPeriodMs = number;
  } else if (name == "calldelay") {
    if (!ParseInteger(value, 0, kMaxCallDelayMs, number)) {
      error = "calldelay " + Quoted(value) + " is not a whole number of ms from 0 to " + std::to_string(kMaxCallDelayMs);
      return false;
    }
    unit.callDelayMs = static_cast<std::uint32_t>(number);
  } else {
    error = "unknown option " + Quoted(name) +
            " (known: mode, steptime, steps, state, step, output, trigger, calldelay)";
    return false;
  }
  return true;
}

// The options must describe a state a unit can be in.
bool CheckUnitState(const UnitSetup& unit, const GivenOptions& given, std::string& error) {
  const bool stepGiven = given.step;
  const bool outputGiven = given.output;
  const std::int32_t count = static_cast<std::int32_t>(unit.steps.size());
  const bool stepTrigger = unit.mode == kModeStepRising || unit.mode == kModeStepFalling;
  // `step` counts differently by state. A waiting unit has already output that many steps, a
  // running one is in that step: with 3 steps, waiting allows 0 to 2 and running 1 to 3.
  switch (unit.state) {
    case StartState::kIdle:
      if (stepGiven) {
        error = "step is given, but only a running or waiting unit has a step";
        return false;
      }
      if (given.state == "ready" && count == 0) {
        error = "state=ready needs steps";
        return false;
      }
      if (given.state == "nodata" && count > 0) {
        error = "state=nodata contradicts the steps given";
        return false;
      }
      return true;
    case StartState::kWaiting:
      if (count == 0 || unit.mode < kModeTriggerRising || unit.mode > kModeStepFalling) {
        error = "state=waiting needs steps and a trigger mode (mode 2 to 5)";
        return false;
      }
      // In modes 2 and 3 the run has not begun, so only step=0, which says just that, is let
      // through.
      if (stepGiven && !stepTrigger && unit.step != 0) {
        error = "step is given, but a unit waiting for its start trigger has not output a step yet";
        return false;
      }
      if (unit.step >= count) {
        error = "step " + std::to_string(unit.step) + " is not from 0 to " + std::to_string(count - 1) +
                " (after the last step the run is over)";
        return false;
      }
      // From step 1 on, the Unit constructor sets the output from the sequence and would override
      // the given voltage; at step 0 nothing has been output yet, so a voltage may be given.
      if (outputGiven && unit.step > 0) {
        error = "output is given, but the unit holds the voltage of step " + std::to_string(unit.step);
        return false;
      }
      return true;
    case StartState::kRunning:
      if (count == 0 || unit.mode < kModePcStart || unit.mode > kMaxOutputMode) {
        error = "state=running needs steps and a program mode (mode 1 to 5)";
        return false;
      }
      if (outputGiven) {
        error = "output is given, but a running unit outputs its step's voltage";
        return false;
      }
      if (!stepGiven) return true;
      if (unit.step < 1 || unit.step > count) {
        error = "step " + std::to_string(unit.step) + " is not from 1 to " + std::to_string(count);
        return false;
      }
      return true;
  }
  return true;
}

// An entry is a serial number, optionally followed by a colon and options: "42001: mode=1,
// steps=1|2.5". A colon with nothing after it fails, since Split returns one empty option.
bool ParseUnit(std::string_view entry, UnitSetup& unit, std::string& error) {
  const std::size_t colon = entry.find(':');
  const std::string_view serialText = Trim(entry.substr(0, colon));
  std::int64_t serial = 0;
  if (!ParseInteger(serialText, 1, INT32_MAX, serial)) {
    error = "serial number " + Quoted(serialText) + " is not a whole number from 1 to 2147483647";
    return false;
  }
  unit.serial = static_cast<std::int32_t>(serial);
  if (colon == std::string_view::npos) return true;

  GivenOptions given;
  for (const std::string_view option : Split(entry.substr(colon + 1), ',')) {
    if (!ParseUnitOption(option, unit, given, error)) {
      error = "unit " + std::to_string(serial) + ": " + error;
      return false;
    }
  }
  // Done after the loop because state and step may come in either order. Unit's constructor places
  // a running unit by step - 1, so the step must be at least 1.
  if (unit.state == StartState::kRunning && !given.step) unit.step = 1;
  if (!CheckUnitState(unit, given, error)) {
    error = "unit " + std::to_string(serial) + ": " + error;
    return false;
  }
  return true;
}

}  // namespace

std::vector<UnitSetup> DefaultUnits() {
  std::vector<UnitSetup> units(3);
  units[0].serial = 42001;
  units[1].serial = 42002;
  units[2].serial = 42003;
  return units;
}

bool ParseUnits(std::string_view text, std::vector<UnitSetup>& out, std::string& error) {
  text = Trim(text);
  // An empty list is a valid configuration: no unit attached.
  if (text.empty()) {
    out.clear();
    return true;
  }
  const std::vector<std::string_view> entries = Split(text, ';');
  if (entries.size() > static_cast<std::size_t>(kMaxUnits)) {
    error = std::to_string(entries.size()) + " units, more than " + std::to_string(kMaxUnits);
    return false;
  }
  std::vector<UnitSetup> units;
  std::set<std::int32_t> serials;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].empty()) {
      error = "unit entry " + std::to_string(i + 1) + " is empty";
      return false;
    }
    UnitSetup unit;
    if (!ParseUnit(entries[i], unit, error)) return false;
    if (!serials.insert(unit.serial).second) {
      error = "serial number " + std::to_string(unit.serial) + " is given twice";
      return false;
    }
    units.push_back(std::move(unit));
  }
  out = std::move(units);
  return true;
}

bool ParseSpeed(std::string_view text, double& out, std::string& error) {
  double speed = 0.0;
  if (!ParseNumber(Trim(text), speed) || !(speed >= kMinSpeed && speed <= kMaxSpeed)) {
    error = Quoted(text) + " is not a number from 0.001 to 1000";
    return false;
  }
  out = speed;
  return true;
}

bool ParseTriggerPeriod(std::string_view text, std::int64_t& out, std::string& error) {
  std::int64_t period = 0;
  if (!ParseInteger(Trim(text), 0, kMaxTriggerPeriodMs, period)) {
    error = Quoted(text) + " is not a whole number of ms from 0 to " + std::to_string(kMaxTriggerPeriodMs);
    return false;
  }
  out = period;
  return true;
}

// With "=6@2+" after an entry point's name, the second call and all later ones return 6. An empty
// text gives no rules and clears `out`; one bad entry refuses the whole list.
bool ParseFaults(std::string_view text, std::vector<FaultRule>& out, std::string& error) {
  text = Trim(text);
  std::vector<FaultRule> rules;
  if (!text.empty()) {
    for (const std::string_view entry : Split(text, ';')) {
      const std::size_t eq = entry.find('=');
      // Searched from the equals sign on, so that an '@' in the name does not count.
      const std::size_t at = entry.find('@', eq == std::string_view::npos ? 0 : eq);
      if (eq == std::string_view::npos || at == std::string_view::npos) {
        error = "fault " + Quoted(entry) + " is not of the form QMX42R_Name=code@k or QMX42R_Name=code@k+";
        return false;
      }
      FaultRule rule;
      const std::string_view name = Trim(entry.substr(0, eq));
      if (!FindEntryPoint(name, rule.entryPoint)) {
        error = "fault " + Quoted(entry) + ": " + Quoted(name) + " is not an entry point";
        return false;
      }
      std::int64_t code = 0;
      // 0 is kOk, so a rule with it would report success for a call that never ran.
      if (!ParseInteger(Trim(entry.substr(eq + 1, at - eq - 1)), INT32_MIN, INT32_MAX, code) || code == 0) {
        error = "fault " + Quoted(entry) + ": the code is not a non-zero whole number";
        return false;
      }
      std::string_view kth = Trim(entry.substr(at + 1));
      // The rest is not trimmed again, so "2+" is accepted but "2 +" fails as a number.
      if (!kth.empty() && kth.back() == '+') {
        rule.persistent = true;
        kth.remove_suffix(1);
      }
      std::int64_t k = 0;
      if (!ParseInteger(kth, 1, INT32_MAX, k)) {
        error = "fault " + Quoted(entry) + ": the call number after '@' is not a whole number from 1";
        return false;
      }
      rule.code = static_cast<std::int32_t>(code);
      rule.kthCall = static_cast<std::int32_t>(k);
      rules.push_back(rule);
    }
  }
  out = std::move(rules);
  return true;
}

// Collects everything in the local `read`, so `settings` never mixes old and new values. Each
// variable is looked up, but once `ok` is false the remaining ones are not parsed, which keeps
// `variable` and `what` on the first failure.
bool ReadSettings(const EnvironmentLookup& lookup, Settings& settings, std::string& error) {
  Settings read;
  // Stays only when the units variable is not set: one set to blanks goes through ParseUnits and
  // leaves no unit attached.
  read.units = DefaultUnits();
  std::string what;
  bool ok = true;
  const char* variable = nullptr;
  if (const char* units = lookup(kUnitsVariable); ok && units != nullptr) {
    variable = kUnitsVariable;
    ok = ParseUnits(units, read.units, what);
  }
  if (const char* speed = lookup(kSpeedVariable); ok && speed != nullptr) {
    variable = kSpeedVariable;
    ok = ParseSpeed(speed, read.speed, what);
  }
  if (const char* trigger = lookup(kTriggerVariable); ok && trigger != nullptr) {
    variable = kTriggerVariable;
    ok = ParseTriggerPeriod(trigger, read.triggerPeriodMs, what);
  }
  if (const char* faults = lookup(kFaultsVariable); ok && faults != nullptr) {
    variable = kFaultsVariable;
    ok = ParseFaults(faults, read.faults, what);
  }
  if (const char* log = lookup(kLogVariable); ok && log != nullptr) read.logPath = Trim(log);
  if (const char* state = lookup(kStateVariable); ok && state != nullptr) read.statePath = Trim(state);
  // Records that a variable is set, not what it holds: one set to an empty text counts as given.
  read.unitsGiven = lookup(kUnitsVariable) != nullptr;
  read.speedGiven = lookup(kSpeedVariable) != nullptr;
  read.triggerGiven = lookup(kTriggerVariable) != nullptr;
  if (!ok) {
    // `variable` is not null here: `ok` turns false only in a parser called just after it was set.
    error = std::string(variable) + ": " + what;
    settings = Settings{};
    settings.units.clear();
    return false;
  }
  settings = std::move(read);
  return true;
}

}  // namespace qmx::sim
