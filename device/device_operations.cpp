/*
 * Carries out the window's requests on the unit and keeps the shared tool state and the dialog in
 * step with the answers. A typical path takes a value from a control or the caller, checks it
 * where a rule exists, calls the unit through a temporary Unit built from the stored handle, and
 * updates the state after success. Searching and opening come first, because the other calls use
 * the handle that OpenDevice stores. Refusals on the open unit pass through Succeeded, which
 * disconnects; the direct step counter read leaves that decision to its caller.
 */
#include "device/device_operations.h"

#include <vector>

#include "core/control_ids.h"
#include "device/result_text.h"
#include "device/unit.h"
#include "display/mode_indicators.h"
#include "input/numeric_text.h"

namespace qmx {

DeviceOperations::DeviceOperations(ToolState& state, const EntryPointTable& api, DialogWindow& window)
    : state_(state), api_(api), window_(window) {}

// The message comes from the code of the refused call, not from the close that ResetConnection
// makes in between.
bool DeviceOperations::Succeeded(const UnitCallResult& result, std::string& message) {
  if (result.Ok()) return true;
  ResetConnection();
  message = ResultText(result.code);
  return false;
}

void DeviceOperations::ResetConnection() {
  // The timer is stopped before the close, so monitoring does not go on with a handle that has
  // been given back.
  if (state_.pollingActive) {
    window_.StopTimer(ids::kMonitorTimer);
    state_.pollingActive = false;
  }
  // The answer is dropped, so the state below is cleared even when the library refuses the close.
  // The handle is read from the state at this point.
  OpenUnitCalls().Close();
  // -1 lies outside what a status or mode byte can hold (0 to 255), so it marks a value that has
  // not been read.
  state_.deviceStatus = -1;
  state_.outputMode = -1;
  state_.currentVoltage = ToolState::kNoVoltage;
  state_.stepTimeMs = 0;
  ShowOutputMode(window_, -1);
  ShowStepTime(window_, 0);
  state_.progressPercent = 0;
  window_.SetProgressPos(ids::kProgress, 0);
  state_.connected = false;
}

bool DeviceOperations::SearchDevices(std::string& message) {
  // Deleting from the last row down keeps the remaining indices valid; counting up would skip rows
  // as the later ones move.
  for (int i = window_.ListCount(ids::kSerialList) - 1; i >= 0; --i) window_.DeleteListEntry(ids::kSerialList, i);

  // The list shows at most as many units as there are serial slots; a library
  // reporting more gets its first ones listed.
  std::vector<std::int32_t> serials;
  const UnitCallResult result = ReadSerialNumbers(api_, limits::kMaxUnits, serials);
  // Entries read before a failure stay in the list, with nothing selected.
  for (std::size_t i = 0; i < serials.size(); ++i) {
    // OpenDevice uses the selected row as an index into these slots, so slot and row order must
    // agree. The cap passed to ReadSerialNumbers keeps i within kMaxUnits.
    state_.serialNumbers[i] = serials[i];
    window_.AddListEntry(ids::kSerialList, std::to_string(serials[i]));
  }
  if (result.Failed()) {
    message = ResultText(result.code);
    window_.SetListSelection(ids::kSerialList, -1);
    return false;
  }
  if (serials.empty()) return true;
  // Selects the last row: with three units listed, row 2.
  window_.SetListSelection(ids::kSerialList, window_.ListCount(ids::kSerialList) - 1);
  return true;
}

bool DeviceOperations::OpenDevice(std::string& message) {
  const int selection = window_.ListSelection(ids::kSerialList);
  std::uint8_t handle = 0;
  // With nothing selected (-1), or a row beyond the serial slots, the library picks the unit;
  // otherwise the serial stored for that row is used.
  const UnitCallResult result =
      (selection < 0 || selection >= limits::kMaxUnits)
          ? OpenAnyUnit(api_, handle)
          : OpenUnit(api_, state_.serialNumbers[static_cast<std::size_t>(selection)], handle);
  // This does not go through Succeeded, since a refused open has produced no connection to reset.
  // The previous handle and connected flag stay as they were.
  if (result.Failed()) {
    message = ResultText(result.code);
    return false;
  }
  state_.deviceHandle = handle;
  state_.connected = true;
  return true;
}

bool DeviceOperations::ReadStatus(std::string& message) {
  std::uint8_t status = 0;
  std::uint8_t detail = 0;
  if (!Succeeded(OpenUnitCalls().GetStatus(status, detail), message)) return false;
  state_.deviceStatus = status;
  state_.statusDetail = detail;
  return true;
}

bool DeviceOperations::ReadOutputMode(std::string& message) {
  std::uint8_t mode = 0;
  if (!Succeeded(OpenUnitCalls().GetOutputMode(mode), message)) return false;
  state_.outputMode = mode;
  ShowOutputMode(window_, state_.outputMode);
  return true;
}

bool DeviceOperations::ApplyOutputMode(std::uint8_t mode, std::string& message) {
  if (!Succeeded(OpenUnitCalls().SetOutputMode(mode), message)) return false;
  // The requested mode is recorded once the unit accepts it; it is not read back.
  state_.outputMode = mode;
  ShowOutputMode(window_, state_.outputMode);
  return true;
}

bool DeviceOperations::ReadStepTime(std::string& message) {
  std::int32_t ms = 0;
  if (!Succeeded(OpenUnitCalls().GetStepTime(ms), message)) return false;
  state_.stepTimeMs = ms;
  ShowStepTime(window_, state_.stepTimeMs);
  return true;
}

bool DeviceOperations::ApplyStepTime(std::string& message) {
  std::uint32_t value = 0;
  // A rejected entry returns before any device call, so a typing mistake leaves the connection
  // open. ApplyDirectVoltage treats its text the same way.
  if (!AcceptStepTimeEntry(window_.ControlText(ids::kStepTimeEntry), value)) {
    message = kStepTimeError;
    return false;
  }
  if (!Succeeded(OpenUnitCalls().SetStepTime(value), message)) return false;
  state_.stepTimeMs = static_cast<std::int32_t>(value);
  ShowStepTime(window_, state_.stepTimeMs);
  return true;
}

bool DeviceOperations::ReadStepCount(std::string& message) {
  std::int32_t count = 0;
  if (!Succeeded(OpenUnitCalls().GetStepCount(count), message)) return false;
  state_.stepCount = count;
  return true;
}

bool DeviceOperations::WriteStepData(std::string& message) {
  // The loaded file's sequence is what is written, even after a connection
  // has replaced stepCount with the unit's own count.
  const std::int32_t count = state_.dataLoaded ? state_.loadedStepCount : state_.stepCount;
  // The count is checked before the unit is called, so a refusal here keeps the connection. Zero
  // passes and is handed on to the library.
  if (count < 0 || count > limits::kMaxSteps) {
    message = kTooManyStepsError;
    return false;
  }
  if (!Succeeded(OpenUnitCalls().WriteStepMemory(state_.stepData.data(), count), message)) return false;
  state_.stepCount = count;
  return true;
}

bool DeviceOperations::StartSequence(std::string& message) {
  return Succeeded(OpenUnitCalls().Start(), message);
}

bool DeviceOperations::CancelOutput(std::string& message) {
  if (!Succeeded(OpenUnitCalls().Cancel(), message)) return false;
  // After an accepted cancel the voltage is recorded as 0.0, a known value, unlike the kNoVoltage
  // that ResetConnection stores.
  state_.currentVoltage = 0.0;
  return true;
}

bool DeviceOperations::ApplyDirectVoltage(std::string& message) {
  double volts = 0.0;
  if (!ParseVoltageText(window_.ControlText(ids::kVoltageEntry), volts)) {
    message = kVoltageError;
    return false;
  }
  // The unit alone judges the range.
  if (!Succeeded(OpenUnitCalls().DirectOutput(volts), message)) return false;
  state_.currentVoltage = volts;
  return true;
}

// Bypasses Succeeded, so a failed read neither closes the unit nor stops the monitor timer.
UnitCallResult DeviceOperations::ReadStepCounterDirect(std::int32_t& counter) {
  return OpenUnitCalls().ReadStepCounter(counter);
}

}  // namespace qmx
