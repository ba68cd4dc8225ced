#pragma once

#include <cstdint>
#include <string>

#include "core/tool_state.h"
#include "device/entry_points.h"
#include "device/unit.h"
#include "input/entry_rules.h"
#include "platform/dialog_window.h"

namespace qmx {

// Every exchange of the window with the unit goes through one of these
// operations, over the typed calls of device/unit.h. Each
// returns true on success and stores what it read; on failure it replaces
// `message` with the reason and returns false. A call that an open unit
// refuses closes the connection first (ResetConnection), so after any device
// error the tool is disconnected.
class DeviceOperations {
 public:
  static constexpr const char* kStepTimeError = kStepTimeErrorText;
  static constexpr const char* kVoltageError = kVoltageErrorText;
  static constexpr const char* kTooManyStepsError = "書き込むステップ数が16384を超えています。";

  DeviceOperations(ToolState& state, const EntryPointTable& api, DialogWindow& window);

  // Stops monitoring, closes the unit (result ignored) and forgets everything
  // read from it. Cannot fail.
  void ResetConnection();

  bool SearchDevices(std::string& message);
  bool OpenDevice(std::string& message);
  bool ReadStatus(std::string& message);
  bool ReadOutputMode(std::string& message);
  bool ReadStepTime(std::string& message);
  bool ReadStepCount(std::string& message);
  bool ApplyOutputMode(std::uint8_t mode, std::string& message);
  bool ApplyStepTime(std::string& message);
  bool WriteStepData(std::string& message);
  bool StartSequence(std::string& message);
  bool CancelOutput(std::string& message);
  bool ApplyDirectVoltage(std::string& message);

  // The run monitor reads the step counter itself and decides what a
  // failure means.
  UnitCallResult ReadStepCounterDirect(std::int32_t& counter);

 private:
  // The one pattern for calls on an open unit: a non-zero code resets the
  // connection and becomes the message.
  bool Succeeded(const UnitCallResult& result, std::string& message);
  // The calls on the unit the tool has open (its handle is meaningful only
  // while connected).
  Unit OpenUnitCalls() const { return Unit(api_, state_.deviceHandle); }

  ToolState& state_;
  const EntryPointTable& api_;
  DialogWindow& window_;
};

}  // namespace qmx
