// The simulated units' settings: whatever the environment holds, reading it
// never crashes; the units and faults are read as a reader of their own
// below reads them, written from the grammar in the README (same accept or
// refuse, and on accept the same units and faults); what is accepted prints
// back in the setting syntax and reads back the same; what is refused says
// which variable was wrong and leaves no units; and every unit accepted can
// be built in the state it describes.
//
// Input: the values of QMX42R_SIM_UNITS, QMX42R_SIM_FAULTS,
// QMX42R_SIM_SPEED, QMX42R_SIM_TRIGGER_MS and QMX42R_SIM_LOG, in this order,
// separated by NUL bytes (which no environment value can hold); a variable
// past the last NUL is not set.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "sim/sim_settings.h"
#include "sim/sim_unit.h"

namespace {

using qmx::sim::FaultRule;
using qmx::sim::Settings;
using qmx::sim::StartState;
using qmx::sim::UnitSetup;

constexpr const char* kVariables[] = {qmx::sim::kUnitsVariable, qmx::sim::kFaultsVariable, qmx::sim::kSpeedVariable,
                                      qmx::sim::kTriggerVariable, qmx::sim::kLogVariable};

[[noreturn]] void Mismatch(const char* what, const std::string& detail) {
  std::fprintf(stderr, "\nMODEL MISMATCH: %s\n%s\n", what, detail.c_str());
  std::abort();
}

// ---- Printing in the setting syntax ------------------------------------------

std::string Number(double v) {
  char buffer[64];
  const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, v);
  if (r.ec != std::errc{}) Mismatch("to_chars", "");
  return std::string(buffer, r.ptr);
}

std::string FormatUnit(const UnitSetup& u) {
  std::string text = std::to_string(u.serial) + ":mode=" + std::to_string(u.mode) +
                     ",steptime=" + std::to_string(u.stepTimeMs);
  if (!u.steps.empty()) {
    text += ",steps=";
    for (std::size_t i = 0; i < u.steps.size(); ++i) text += (i > 0 ? "|" : "") + Number(u.steps[i]);
  }
  switch (u.state) {
    case StartState::kIdle:
      text += u.steps.empty() ? ",state=nodata" : ",state=ready";
      text += ",output=" + Number(u.output);
      break;
    case StartState::kWaiting:
      text += ",state=waiting,step=" + std::to_string(u.step);
      if (u.step == 0) text += ",output=" + Number(u.output);
      break;
    case StartState::kRunning:
      text += ",state=running,step=" + std::to_string(u.step);
      break;
  }
  if (u.triggerPeriodMs) text += ",trigger=" + std::to_string(*u.triggerPeriodMs);
  if (u.callDelayMs) text += ",calldelay=" + std::to_string(u.callDelayMs);
  return text;
}

std::string FormatUnits(const std::vector<UnitSetup>& units) {
  std::string text;
  for (std::size_t i = 0; i < units.size(); ++i) text += (i > 0 ? ";" : "") + FormatUnit(units[i]);
  return text;
}

std::string FormatFaults(const std::vector<FaultRule>& faults) {
  std::string text;
  for (std::size_t i = 0; i < faults.size(); ++i) {
    const FaultRule& f = faults[i];
    text += (i > 0 ? ";" : "") + std::string(qmx::sim::NameOf(f.entryPoint)) + "=" + std::to_string(f.code) + "@" +
            std::to_string(f.kthCall) + (f.persistent ? "+" : "");
  }
  return text;
}

// The settings as the five variables that give them back.
std::map<std::string, std::string> Format(const Settings& s) {
  return {{qmx::sim::kUnitsVariable, FormatUnits(s.units)},
          {qmx::sim::kFaultsVariable, FormatFaults(s.faults)},
          {qmx::sim::kSpeedVariable, Number(s.speed)},
          {qmx::sim::kTriggerVariable, std::to_string(s.triggerPeriodMs)},
          {qmx::sim::kLogVariable, s.logPath}};
}

// ---- Comparing -------------------------------------------------------------------

bool Same(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool Same(const UnitSetup& a, const UnitSetup& b) {
  if (a.steps.size() != b.steps.size()) return false;
  for (std::size_t i = 0; i < a.steps.size(); ++i) {
    if (!Same(a.steps[i], b.steps[i])) return false;
  }
  return a.serial == b.serial && a.mode == b.mode && a.stepTimeMs == b.stepTimeMs && a.state == b.state &&
         a.step == b.step && Same(a.output, b.output) && a.triggerPeriodMs == b.triggerPeriodMs &&
         a.callDelayMs == b.callDelayMs;
}

bool Same(const Settings& a, const Settings& b) {
  if (a.units.size() != b.units.size() || a.faults.size() != b.faults.size()) return false;
  for (std::size_t i = 0; i < a.units.size(); ++i) {
    if (!Same(a.units[i], b.units[i])) return false;
  }
  for (std::size_t i = 0; i < a.faults.size(); ++i) {
    const FaultRule& f = a.faults[i];
    const FaultRule& g = b.faults[i];
    if (f.entryPoint != g.entryPoint || f.code != g.code || f.kthCall != g.kthCall || f.persistent != g.persistent) {
      return false;
    }
  }
  return Same(a.speed, b.speed) && a.triggerPeriodMs == b.triggerPeriodMs && a.logPath == b.logPath;
}

std::string Describe(const std::map<std::string, std::string>& variables) {
  std::string text;
  for (const auto& [name, value] : variables) text += name + "=[" + value.substr(0, 2000) + "]\n";
  return text;
}

// ---- A reader of the units' and faults' grammar, from the README -----------------
//
// Units: entries separated by ';', each a serial number (1 to 2147483647,
// distinct), optionally followed by ':' and options separated by ','; blanks
// (spaces and tabs) around items are ignored; at most 127 units; an empty
// text (or blanks alone) attaches none. Options name=value, each at most once:
//   mode 0-255, steptime 1-65536, steps volts separated by '|' (1 to 16384,
//   each -10 to 10), state nodata|ready|waiting|running (default: ready with
//   steps, else nodata), step (running: 1 to count, default 1; waiting in
//   mode 4 or 5: 0 to count-1, default 0; waiting in mode 2 or 3: only the
//   0 it stands at), output -10 to 10 (idle, or waiting
//   before the first step; default 0), trigger 0-3600000, calldelay 0-60000.
// waiting needs steps and mode 2 to 5, running steps and mode 1 to 5; any
// option that contradicts the others is malformed.
// Faults: entries separated by ';', each Name=code@k or Name=code@k+; code a
// non-zero whole number, k from 1; blanks around items are ignored as in the
// units; an empty text injects none.
namespace oracle {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view t) {
  while (!t.empty() && IsBlank(t.front())) t.remove_prefix(1);
  while (!t.empty() && IsBlank(t.back())) t.remove_suffix(1);
  return t;
}

std::vector<std::string_view> Split(std::string_view t, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t at = t.find(separator);
    parts.push_back(t.substr(0, at));
    if (at == std::string_view::npos) return parts;
    t.remove_prefix(at + 1);
  }
}

// A whole number, digits with an optional minus (numbers here are written
// without a plus; "-0" is 0), within [low, high].
std::optional<std::int64_t> Whole(std::string_view t, std::int64_t low, std::int64_t high) {
  bool negative = false;
  if (!t.empty() && t[0] == '-') {
    negative = true;
    t.remove_prefix(1);
  }
  if (t.empty()) return std::nullopt;
  std::int64_t v = 0;
  for (const char c : t) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
    if (v > 10'000'000'000LL) return std::nullopt;  // past every range here
  }
  if (negative) v = -v;
  if (v < low || v > high) return std::nullopt;
  return v;
}

// A decimal number: optional minus, digits with an optional point and
// fraction (or a point and digits), an optional exponent; within -10 to 10.
std::optional<double> Volts(std::string_view t) {
  std::size_t i = 0;
  const auto digits = [&] {
    const std::size_t from = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    return i - from;
  };
  if (i < t.size() && t[i] == '-') ++i;
  std::size_t mantissa = digits();
  if (i < t.size() && t[i] == '.') {
    ++i;
    mantissa += digits();
  }
  if (mantissa == 0) return std::nullopt;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    if (digits() == 0) return std::nullopt;
  }
  if (i != t.size()) return std::nullopt;
  const std::string text(t);
  const double v = std::strtod(text.c_str(), nullptr);  // the "C" locale, which no one here changes
  if (!(v >= -10.0 && v <= 10.0)) return std::nullopt;
  return v;
}

std::optional<UnitSetup> Unit(std::string_view entry) {
  const std::size_t colon = entry.find(':');
  const auto serial = Whole(Trim(entry.substr(0, colon)), 1, 2147483647);
  if (!serial) return std::nullopt;
  UnitSetup u;
  u.serial = static_cast<std::int32_t>(*serial);
  if (colon == std::string_view::npos) return u;
  std::map<std::string, std::string_view> options;
  for (const std::string_view item : Split(entry.substr(colon + 1), ',')) {
    const std::size_t eq = item.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    const std::string name(Trim(item.substr(0, eq)));
    if (!options.emplace(name, Trim(item.substr(eq + 1))).second) return std::nullopt;
  }
  std::optional<std::int64_t> step;
  std::optional<double> output;
  std::string_view state;
  for (const auto& [name, value] : options) {
    if (name == "mode") {
      const auto v = Whole(value, 0, 255);
      if (!v) return std::nullopt;
      u.mode = static_cast<std::uint8_t>(*v);
    } else if (name == "steptime") {
      const auto v = Whole(value, 1, 65536);
      if (!v) return std::nullopt;
      u.stepTimeMs = static_cast<std::uint32_t>(*v);
    } else if (name == "steps") {
      for (const std::string_view volts : Split(value, '|')) {
        const auto v = Volts(Trim(volts));
        if (!v || u.steps.size() == 16384) return std::nullopt;
        u.steps.push_back(*v);
      }
    } else if (name == "state") {
      if (value != "nodata" && value != "ready" && value != "waiting" && value != "running") return std::nullopt;
      state = value;
    } else if (name == "step") {
      step = Whole(value, 0, 16384);
      if (!step) return std::nullopt;
    } else if (name == "output") {
      output = Volts(value);
      if (!output) return std::nullopt;
    } else if (name == "trigger") {
      const auto v = Whole(value, 0, 3600000);
      if (!v) return std::nullopt;
      u.triggerPeriodMs = *v;
    } else if (name == "calldelay") {
      const auto v = Whole(value, 0, 60000);
      if (!v) return std::nullopt;
      u.callDelayMs = static_cast<std::uint32_t>(*v);
    } else {
      return std::nullopt;
    }
  }
  const auto count = static_cast<std::int64_t>(u.steps.size());
  if (state.empty()) state = count > 0 ? "ready" : "nodata";
  if (state == "nodata" || state == "ready") {
    if ((state == "nodata") != (count == 0) || step) return std::nullopt;
    u.state = StartState::kIdle;
    u.output = output.value_or(0.0);
  } else if (state == "waiting") {
    if (count == 0 || u.mode < 2 || u.mode > 5) return std::nullopt;
    const bool stepTrigger = u.mode >= 4;
    // A unit waiting to start has output no step: step=0 says no more than
    // that, any other step contradicts it.
    if (step && (*step > count - 1 || (!stepTrigger && *step != 0))) return std::nullopt;
    u.state = StartState::kWaiting;
    u.step = static_cast<std::int32_t>(step.value_or(0));
    if (output && u.step != 0) return std::nullopt;
    u.output = output.value_or(0.0);
  } else {
    if (count == 0 || u.mode < 1 || u.mode > 5 || output) return std::nullopt;
    if (step && (*step < 1 || *step > count)) return std::nullopt;
    u.state = StartState::kRunning;
    u.step = static_cast<std::int32_t>(step.value_or(1));
  }
  return u;
}

std::optional<std::vector<UnitSetup>> Units(std::string_view text) {
  std::vector<UnitSetup> units;
  if (Trim(text).empty()) return units;  // blanks alone are an empty text
  for (const std::string_view entry : Split(text, ';')) {
    const auto u = Unit(entry);
    if (!u || units.size() == 127) return std::nullopt;
    for (const UnitSetup& other : units) {
      if (other.serial == u->serial) return std::nullopt;
    }
    units.push_back(*u);
  }
  return units;
}

std::optional<std::vector<FaultRule>> Faults(std::string_view text) {
  std::vector<FaultRule> faults;
  if (Trim(text).empty()) return faults;
  for (std::string_view entry : Split(text, ';')) {
    FaultRule f;
    const std::size_t eq = entry.find('=');
    const std::size_t at = entry.find('@');
    if (eq == std::string_view::npos || at == std::string_view::npos || at < eq) return std::nullopt;
    if (!qmx::sim::FindEntryPoint(Trim(entry.substr(0, eq)), f.entryPoint)) return std::nullopt;
    const auto code = Whole(Trim(entry.substr(eq + 1, at - eq - 1)), INT32_MIN, INT32_MAX);
    if (!code || *code == 0) return std::nullopt;
    std::string_view k = Trim(entry.substr(at + 1));
    if (!k.empty() && k.back() == '+') {
      f.persistent = true;
      k.remove_suffix(1);
    }
    const auto kth = Whole(k, 1, INT32_MAX);
    if (!kth) return std::nullopt;
    f.code = static_cast<std::int32_t>(*code);
    f.kthCall = static_cast<std::int32_t>(*kth);
    faults.push_back(f);
  }
  return faults;
}

}  // namespace oracle

// ---- The product's parsers against the grammar's reader --------------------------

std::string Quoted(std::string_view text) {
  std::string out = "[";
  for (const char c : text.substr(0, 2000)) {
    if (c >= 0x20 && c < 0x7F) {
      out += c;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(c));
      out += hex;
    }
  }
  return out + "]";
}

void CompareUnits(std::string_view text) {
  std::vector<UnitSetup> units;
  std::string error;
  const bool ok = qmx::sim::ParseUnits(text, units, error);
  const auto expected = oracle::Units(text);
  if (ok != expected.has_value()) {
    Mismatch(ok ? "units accepted that the grammar refuses" : "units refused that the grammar accepts",
             Quoted(text) + (ok ? " read as " + Quoted(FormatUnits(units)) : " " + error));
  }
  if (!ok) return;
  bool same = units.size() == expected->size();
  for (std::size_t i = 0; same && i < units.size(); ++i) same = Same(units[i], (*expected)[i]);
  if (!same) {
    Mismatch("units read otherwise than the grammar reads them",
             Quoted(text) + " read as " + Quoted(FormatUnits(units)) + ", expected " + Quoted(FormatUnits(*expected)));
  }
}

void CompareFaults(std::string_view text) {
  std::vector<FaultRule> faults;
  std::string error;
  const bool ok = qmx::sim::ParseFaults(text, faults, error);
  const auto expected = oracle::Faults(text);
  if (ok != expected.has_value()) {
    Mismatch(ok ? "faults accepted that the grammar refuses" : "faults refused that the grammar accepts",
             Quoted(text) + (ok ? " read as " + Quoted(FormatFaults(faults)) : " " + error));
  }
  if (ok && FormatFaults(faults) != FormatFaults(*expected)) {
    Mismatch("faults read otherwise than the grammar reads them",
             Quoted(text) + " read as " + Quoted(FormatFaults(faults)) + ", expected " +
                 Quoted(FormatFaults(*expected)));
  }
}

// ---- The unit a setup describes ----------------------------------------------------

// A unit built from an accepted setup is found in the state the setup names:
// the parser accepts only states a unit can be in.
void CheckUnitBuilds(const UnitSetup& setup, const std::string& context) {
  const std::int64_t now = 5'000'000;
  const qmx::sim::Unit unit(setup, 1000, now);
  const std::int32_t count = static_cast<std::int32_t>(setup.steps.size());
  const bool stepTrigger = setup.mode == qmx::sim::kModeStepRising || setup.mode == qmx::sim::kModeStepFalling;
  std::uint8_t status = 0;
  std::int32_t counter = 0;
  double output = setup.output;
  switch (setup.state) {
    case StartState::kIdle:
      status = count == 0 ? qmx::sim::kStatusNoData : qmx::sim::kStatusReady;
      break;
    case StartState::kWaiting:
      if (count == 0 || setup.mode < qmx::sim::kModeTriggerRising || setup.mode > qmx::sim::kModeStepFalling) {
        Mismatch("accepted a waiting unit without steps or trigger mode", context);
      }
      status = qmx::sim::kStatusWaiting;
      counter = stepTrigger ? setup.step : 0;
      if (!stepTrigger && setup.step != 0) Mismatch("accepted a step for a unit waiting to start", context);
      if (counter < 0 || counter >= count) Mismatch("accepted a waiting step outside the sequence", context);
      if (counter > 0) output = setup.steps[static_cast<std::size_t>(counter) - 1];
      break;
    case StartState::kRunning:
      if (count == 0 || setup.mode < qmx::sim::kModePcStart || setup.mode > qmx::sim::kMaxOutputMode) {
        Mismatch("accepted a running unit without steps or program mode", context);
      }
      if (setup.step < 1 || setup.step > count) Mismatch("accepted a running step outside the sequence", context);
      status = qmx::sim::kStatusRunning;
      counter = setup.step;
      output = setup.steps[static_cast<std::size_t>(counter) - 1];
      break;
  }
  if (unit.Status() != status || unit.Counter() != counter || !Same(unit.Output(), output) ||
      unit.Mode() != setup.mode || unit.StepTimeMs() != setup.stepTimeMs ||
      unit.StepCount() != static_cast<std::int32_t>(setup.steps.size())) {
    Mismatch("the unit is not found as configured",
             context + "\nstatus " + std::to_string(unit.Status()) + " counter " + std::to_string(unit.Counter()) +
                 " output " + Number(unit.Output()) + "; expected " + std::to_string(status) + " " +
                 std::to_string(counter) + " " + Number(output));
  }
}

void CheckAccepted(const Settings& settings, const std::string& context) {
  if (settings.units.size() > static_cast<std::size_t>(qmx::sim::kMaxUnits)) Mismatch("too many units", context);
  for (std::size_t i = 0; i < settings.units.size(); ++i) {
    const UnitSetup& u = settings.units[i];
    if (u.serial < 1) Mismatch("serial number below 1", context);
    for (std::size_t j = 0; j < i; ++j) {
      if (settings.units[j].serial == u.serial) Mismatch("serial number twice", context);
    }
    if (u.stepTimeMs < qmx::sim::kMinStepTimeMs || u.stepTimeMs > qmx::sim::kMaxStepTimeMs) {
      Mismatch("step time out of range", context);
    }
    if (u.steps.size() > static_cast<std::size_t>(qmx::sim::kMaxSteps)) Mismatch("too many steps", context);
    for (double v : u.steps) {
      if (!qmx::sim::IsVoltageInRange(v)) Mismatch("step voltage out of range", context);
    }
    if (!qmx::sim::IsVoltageInRange(u.output)) Mismatch("output out of range", context);
    if (u.triggerPeriodMs && (*u.triggerPeriodMs < 0 || *u.triggerPeriodMs > qmx::sim::kMaxTriggerPeriodMs)) {
      Mismatch("trigger period out of range", context);
    }
    if (u.callDelayMs > qmx::sim::kMaxCallDelayMs) Mismatch("call delay out of range", context);
    CheckUnitBuilds(u, context);
  }
  for (const FaultRule& f : settings.faults) {
    if (f.code == 0 || f.kthCall < 1) Mismatch("fault code 0 or call number below 1", context);
  }
  if (!(settings.speed >= qmx::sim::kMinSpeed && settings.speed <= qmx::sim::kMaxSpeed)) {
    Mismatch("speed out of range", context);
  }
  if (settings.triggerPeriodMs < 0 || settings.triggerPeriodMs > qmx::sim::kMaxTriggerPeriodMs) {
    Mismatch("trigger period out of range", context);
  }
}

bool Read(const std::map<std::string, std::string>& variables, Settings& settings, std::string& error) {
  const auto lookup = [&](const char* name) -> const char* {
    const auto it = variables.find(name);
    return it == variables.end() ? nullptr : it->second.c_str();
  };
  return qmx::sim::ReadSettings(lookup, settings, error);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  // The parsers on the raw text, NUL bytes and all: a refusal leaves the
  // caller's list as it was.
  {
    const std::vector<UnitSetup> before(1);
    std::vector<UnitSetup> units = before;
    std::string error;
    if (!qmx::sim::ParseUnits(input, units, error) && (units.size() != 1 || !Same(units[0], before[0]) || error.empty())) {
      Mismatch("ParseUnits changed its output or gave no message on refusal", error);
    }
    const std::vector<FaultRule> rulesBefore(2);
    std::vector<FaultRule> rules = rulesBefore;
    error.clear();
    if (!qmx::sim::ParseFaults(input, rules, error) && (rules.size() != 2 || error.empty())) {
      Mismatch("ParseFaults changed its output or gave no message on refusal", error);
    }
  }

  std::map<std::string, std::string> variables;
  std::size_t from = 0;
  for (const char* name : kVariables) {
    const std::size_t nul = input.find('\0', from);
    const std::size_t to = nul == std::string_view::npos ? size : nul;
    variables[name] = std::string(input.substr(from, to - from));
    if (nul == std::string_view::npos) break;
    from = nul + 1;
  }

  // The grammar's reader on the raw text and on the two variables' values.
  CompareUnits(input);
  CompareFaults(input);
  if (const auto it = variables.find(qmx::sim::kUnitsVariable); it != variables.end()) CompareUnits(it->second);
  if (const auto it = variables.find(qmx::sim::kFaultsVariable); it != variables.end()) CompareFaults(it->second);

  Settings settings;
  settings.speed = 42.0;  // so that a refusal has something to reset
  std::string error;
  if (!Read(variables, settings, error)) {
    bool named = false;
    for (const char* name : kVariables) named = named || error.rfind(std::string(name) + ": ", 0) == 0;
    const Settings none = [] {
      Settings s;
      s.units.clear();
      return s;
    }();
    if (!named || error.size() <= std::strlen(kVariables[0]) + 2 || !Same(settings, none)) {
      Mismatch("a refused setting must name its variable and leave no units", Describe(variables) + error);
    }
    return 0;
  }

  const std::string context = Describe(variables);
  CheckAccepted(settings, context);
  const std::map<std::string, std::string> printed = Format(settings);
  Settings again;
  if (!Read(printed, again, error)) Mismatch("printed settings are refused", context + Describe(printed) + error);
  if (!Same(settings, again)) Mismatch("printed settings read back differently", context + Describe(printed));
  if (Format(again) != printed) Mismatch("printing is not stable", context + Describe(printed));
  return 0;
}
