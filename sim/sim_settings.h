#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "entry_point_names.h"
#include "sim_unit.h"

namespace qmx::sim {

// A call of an entry point that returns `code` instead of running: the
// `kthCall`-th call counted from when the rule is armed, and with
// `persistent` every call after it too.
struct FaultRule {
  EntryPoint entryPoint = EntryPoint::kGetNumberOfDevices;
  std::int32_t code = 0;
  std::int32_t kthCall = 1;
  bool persistent = false;
};

// Everything the simulation is configured with.
struct Settings {
  std::vector<UnitSetup> units;
  double speed = 1.0;                                     // simulated seconds per real second
  std::int64_t triggerPeriodMs = kDefaultTriggerPeriodMs;  // automatic edges; 0: none
  std::vector<FaultRule> faults;
  std::string logPath;                                    // call log file; empty: none, "-": standard error
  std::string statePath;                                  // state file shared between processes; empty: none
  // Which of the settings that define the units and their timing were given
  // explicitly (rather than left to their defaults).
  bool unitsGiven = false;
  bool speedGiven = false;
  bool triggerGiven = false;
};

// The environment variables the library reads when it is loaded.
inline constexpr const char* kUnitsVariable = "QMX42R_SIM_UNITS";
inline constexpr const char* kSpeedVariable = "QMX42R_SIM_SPEED";
inline constexpr const char* kTriggerVariable = "QMX42R_SIM_TRIGGER_MS";
inline constexpr const char* kFaultsVariable = "QMX42R_SIM_FAULTS";
inline constexpr const char* kLogVariable = "QMX42R_SIM_LOG";
inline constexpr const char* kStateVariable = "QMX42R_SIM_STATE";

// Three units with distinct serial numbers, as attached when nothing else is
// configured.
std::vector<UnitSetup> DefaultUnits();

// Parsers of the settings' texts. Each returns false with a message saying
// what was wrong, and then leaves `out` as it was.
bool ParseUnits(std::string_view text, std::vector<UnitSetup>& out, std::string& error);
bool ParseSpeed(std::string_view text, double& out, std::string& error);
bool ParseTriggerPeriod(std::string_view text, std::int64_t& out, std::string& error);
bool ParseFaults(std::string_view text, std::vector<FaultRule>& out, std::string& error);

// Reads every setting through `lookup` (a variable's value, or null when it is
// not set). On a malformed setting: false, `error` names the variable and
// what was wrong, and `settings` is left with no units and nothing else set.
using EnvironmentLookup = std::function<const char*(const char* name)>;
bool ReadSettings(const EnvironmentLookup& lookup, Settings& settings, std::string& error);

}  // namespace qmx::sim
