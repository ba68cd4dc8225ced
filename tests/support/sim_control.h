#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qmx::test {

// The simulated units' control functions, for tests. Loads the simulated
// library by path; loading the same path as the tool's binding gives the same
// library instance, so a test drives the very units the tool talks to.
// Failures to load or resolve are reported as test failures.
class SimControl {
 public:
  struct UnitState {
    std::int32_t mode = -1;
    std::int32_t status = -1;
    std::int32_t stepTimeMs = -1;
    std::int32_t counter = -1;
    bool operator==(const UnitState&) const = default;
  };

  explicit SimControl(const std::string& libraryPath);
  ~SimControl();
  SimControl(const SimControl&) = delete;
  SimControl& operator=(const SimControl&) = delete;

  bool Loaded() const { return module_ != nullptr && configure_ != nullptr; }

  // True when the units text was accepted.
  bool Configure(const std::string& units);
  void Reset();
  void UseManualClock(bool manual);
  void AdvanceUs(std::int64_t microseconds);
  void AdvanceMs(std::int64_t milliseconds) { AdvanceUs(milliseconds * 1000); }
  // Every entry-point call then takes this long in simulated time.
  void SetCallTimeUs(std::int64_t microseconds);
  // Opens the unit by its serial number through the library's own entry
  // point and closes it again: 0 when it could be opened, 3 when a handle
  // still holds it, 2 when it is not attached.
  std::int32_t TryOpen(std::int32_t serial);
  bool SendEdge(std::int32_t serial, bool rising);
  bool InjectFault(const std::string& entryPoint, std::int32_t code, std::int32_t kthCall, bool persistent = false);
  void ClearFaults();
  bool Unplug(std::int32_t serial);
  bool Plug(std::int32_t serial);
  // NaN for an unknown serial.
  double OutputVoltage(std::int32_t serial);
  std::vector<double> StepMemory(std::int32_t serial);
  // All fields -1 for an unknown serial.
  UnitState State(std::int32_t serial);
  void EnableCallLog(bool enabled);
  void ClearCallLog();
  std::string CallLog();
  std::vector<std::string> CallLogLines();

 private:
  void* module_ = nullptr;
  std::int32_t (*configure_)(const char*) = nullptr;
  void (*reset_)() = nullptr;
  void (*useManualClock_)(std::int32_t) = nullptr;
  void (*advanceClock_)(std::int64_t) = nullptr;
  void (*setCallTime_)(std::int64_t) = nullptr;
  std::int32_t (*openBySerialNumber_)(std::int32_t, std::uint8_t*) = nullptr;
  std::int32_t (*close_)(std::uint8_t) = nullptr;
  std::int32_t (*sendEdge_)(std::int32_t, std::int32_t) = nullptr;
  std::int32_t (*injectFault_)(const char*, std::int32_t, std::int32_t, std::int32_t) = nullptr;
  void (*clearFaults_)() = nullptr;
  std::int32_t (*unplug_)(std::int32_t) = nullptr;
  std::int32_t (*plug_)(std::int32_t) = nullptr;
  std::int32_t (*getOutputVoltage_)(std::int32_t, double*) = nullptr;
  std::int32_t (*getStepMemory_)(std::int32_t, double*, std::int32_t, std::int32_t*) = nullptr;
  std::int32_t (*getUnitState_)(std::int32_t, std::int32_t*, std::int32_t*, std::int32_t*, std::int32_t*) = nullptr;
  void (*enableCallLog_)(std::int32_t) = nullptr;
  void (*clearCallLog_)() = nullptr;
  std::int32_t (*readCallLog_)(char*, std::int32_t) = nullptr;
};

}  // namespace qmx::test
