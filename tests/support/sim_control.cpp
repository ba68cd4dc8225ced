/*
 * Steers the simulated library from a test through functions looked up by name at run time. The
 * constructor loads the library and fills one pointer per entry point; the methods check their
 * pointer, convert between C++ and C types, and turn result code 0 into success. A problem while
 * loading is reported as a test failure without stopping the test, so the methods must cope with
 * missing functions by doing nothing or returning a failure value.
 */
#include "tests/support/sim_control.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "platform/library_loader.h"

namespace qmx::test {

namespace {

// The slot's own type gives the signature for the cast, so it has to match the exported function;
// nothing checks this at run time. ADD_FAILURE does not end the test, so the remaining names are
// still looked up and each missing one is reported.
template <typename Fn>
void Resolve(void* module, const char* name, Fn& slot) {
  slot = reinterpret_cast<Fn>(LibraryLoader::Lookup(module, name));
  if (slot == nullptr) ADD_FAILURE() << "the simulated library does not export " << name;
}

}  // namespace

SimControl::SimControl(const std::string& libraryPath) {
  module_ = LibraryLoader::Load(libraryPath);
  if (module_ == nullptr) {
    ADD_FAILURE() << "cannot load the simulated library " << libraryPath;
    // Leaves before the lookups, which would otherwise add a failure for every name.
    return;
  }
  Resolve(module_, "qmxsim_Configure", configure_);
  Resolve(module_, "qmxsim_Reset", reset_);
  Resolve(module_, "qmxsim_UseManualClock", useManualClock_);
  Resolve(module_, "qmxsim_AdvanceClock", advanceClock_);
  Resolve(module_, "qmxsim_SetCallTime", setCallTime_);
  Resolve(module_, "qmxsim_SendEdge", sendEdge_);
  Resolve(module_, "qmxsim_InjectFault", injectFault_);
  Resolve(module_, "qmxsim_ClearFaults", clearFaults_);
  Resolve(module_, "qmxsim_Unplug", unplug_);
  Resolve(module_, "qmxsim_Plug", plug_);
  Resolve(module_, "qmxsim_GetOutputVoltage", getOutputVoltage_);
  Resolve(module_, "qmxsim_GetStepMemory", getStepMemory_);
  Resolve(module_, "qmxsim_GetUnitState", getUnitState_);
  Resolve(module_, "qmxsim_EnableCallLog", enableCallLog_);
  Resolve(module_, "qmxsim_ClearCallLog", clearCallLog_);
  Resolve(module_, "qmxsim_ReadCallLog", readCallLog_);
  Resolve(module_, "QMX42R_OpenBySerialNumber", openBySerialNumber_);
  Resolve(module_, "QMX42R_Close", close_);
}

SimControl::~SimControl() {
  LibraryLoader::Unload(module_);
}

bool SimControl::Configure(const std::string& units) { return configure_ != nullptr && configure_(units.c_str()) == 0; }

void SimControl::Reset() {
  if (reset_ != nullptr) reset_();
}

void SimControl::UseManualClock(bool manual) {
  if (useManualClock_ != nullptr) useManualClock_(manual ? 1 : 0);
}

void SimControl::AdvanceUs(std::int64_t microseconds) {
  if (advanceClock_ != nullptr) advanceClock_(microseconds);
}

void SimControl::SetCallTimeUs(std::int64_t microseconds) {
  if (setCallTime_ != nullptr) setCallTime_(microseconds);
}

// Finds out whether a unit can be opened now and returns the library's own code. A unit that did
// open is closed at once, so the probe does not keep it. The -1 for missing functions comes from
// here, not from the library.
std::int32_t SimControl::TryOpen(std::int32_t serial) {
  if (openBySerialNumber_ == nullptr || close_ == nullptr) return -1;
  std::uint8_t handle = 0;
  const std::int32_t code = openBySerialNumber_(serial, &handle);
  if (code == 0) close_(handle);
  return code;
}

bool SimControl::SendEdge(std::int32_t serial, bool rising) {
  return sendEdge_ != nullptr && sendEdge_(serial, rising ? 1 : 0) == 0;
}

// True only when the library accepted the fault, which it signals with 0.
bool SimControl::InjectFault(const std::string& entryPoint, std::int32_t code, std::int32_t kthCall, bool persistent) {
  return injectFault_ != nullptr && injectFault_(entryPoint.c_str(), code, kthCall, persistent ? 1 : 0) == 0;
}

void SimControl::ClearFaults() {
  if (clearFaults_ != nullptr) clearFaults_();
}

bool SimControl::Unplug(std::int32_t serial) { return unplug_ != nullptr && unplug_(serial) == 0; }

bool SimControl::Plug(std::int32_t serial) { return plug_ != nullptr && plug_(serial) == 0; }

double SimControl::OutputVoltage(std::int32_t serial) {
  // NaN stands for "no reading": it compares unequal to every number, itself included, so an
  // equality check cannot pass by accident.
  double volts = std::numeric_limits<double>::quiet_NaN();
  if (getOutputVoltage_ == nullptr || getOutputVoltage_(serial, &volts) != 0) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  return volts;
}

std::vector<double> SimControl::StepMemory(std::int32_t serial) {
  if (getStepMemory_ == nullptr) return {};
  std::int32_t count = 0;
  // Asks for the count alone first, with no buffer and a capacity of 0. A failure and an empty
  // memory both give an empty vector.
  if (getStepMemory_(serial, nullptr, 0, &count) != 0 || count <= 0) return {};
  std::vector<double> steps(static_cast<std::size_t>(count));
  if (getStepMemory_(serial, steps.data(), count, &count) != 0) return {};
  // The second call writes count again, and the vector follows that value.
  steps.resize(static_cast<std::size_t>(count));
  return steps;
}

SimControl::UnitState SimControl::State(std::int32_t serial) {
  UnitState state;
  if (getUnitState_ == nullptr ||
      getUnitState_(serial, &state.mode, &state.status, &state.stepTimeMs, &state.counter) != 0) {
    // A fresh state is returned, so that values written before a failure do not get out.
    return UnitState{};
  }
  return state;
}

void SimControl::EnableCallLog(bool enabled) {
  if (enableCallLog_ != nullptr) enableCallLog_(enabled ? 1 : 0);
}

void SimControl::ClearCallLog() {
  if (clearCallLog_ != nullptr) clearCallLog_();
}

std::string SimControl::CallLog() {
  if (readCallLog_ == nullptr) return {};
  // The first call only measures. The buffer then gets one byte more than that length, which
  // leaves room for a terminator.
  const std::int32_t length = readCallLog_(nullptr, 0);
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  const std::int32_t again = readCallLog_(text.data(), static_cast<std::int32_t>(text.size()));
  // The log may differ between the two calls, so the smaller length counts: measured 10 and then
  // 14, the text keeps 10 characters.
  text.resize(static_cast<std::size_t>(std::min(length, again)));
  return text;
}

std::vector<std::string> SimControl::CallLogLines() {
  std::vector<std::string> lines;
  const std::string text = CallLog();
  std::size_t begin = 0;
  // A newline at the very end adds no empty line, but empty lines in between are kept: "a\n\nb\n"
  // gives "a", "" and "b".
  while (begin < text.size()) {
    const std::size_t end = text.find('\n', begin);
    // Text after the last newline still counts as a line.
    if (end == std::string::npos) {
      lines.push_back(text.substr(begin));
      break;
    }
    lines.push_back(text.substr(begin, end - begin));
    begin = end + 1;
  }
  return lines;
}

}  // namespace qmx::test
