// The simulated units' settings: whatever the environment holds, reading it
// never crashes; what is accepted prints back in the setting syntax and
// reads back the same; what is refused says which variable was wrong and
// leaves no units; and every unit accepted can be built in the state it
// describes.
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
