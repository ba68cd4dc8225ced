/*
 * Turns the tool state into one enabled flag per control and applies the flags to the dialog. The
 * output mode is first reduced to a column, which decides whether the direct or the program
 * controls can be on. With `enable` false every flag comes out false, which locks the dialog while
 * a command runs.
 */
#include "commands/control_enabling.h"

#include <algorithm>

#include "core/control_ids.h"
#include "core/unit_names.h"

namespace qmx {

bool ControlStates::IsEnabled(int id) const {
  const auto it = std::find_if(controls.begin(), controls.end(),
                               [id](const auto& entry) { return entry.first == id; });
  // An id without a rule reads as disabled.
  return it != controls.end() && it->second;
}

namespace {

enum class ModeColumn { kDirect, kTimed, kStepTrigger, kOther };

ModeColumn ColumnFor(std::int32_t outputMode) {
  switch (outputMode) {
    case 0: return ModeColumn::kDirect;
    case 1: case 2: case 3: return ModeColumn::kTimed;
    case 4: case 5: return ModeColumn::kStepTrigger;
    default: return ModeColumn::kOther;  // -1 and anything a unit reports above 5
  }
}

}  // namespace

ControlStates ComputeControlStates(const ToolState& s, bool enable) {
  const bool e = enable;
  const bool c = s.connected;
  const bool p = s.pollingActive;
  const bool l = s.dataLoaded;
  const bool w = s.memoryWritten;
  // Status -1 or anything above 3 also counts as not busy, so the rules using this test the
  // connection too.
  const bool notBusy = !RunInProgress(s.deviceStatus);
  const bool ready = s.deviceStatus == kStatusReady;
  const ModeColumn col = ColumnFor(s.outputMode);
  const bool direct = col == ModeColumn::kDirect;
  const bool timed = col == ModeColumn::kTimed;
  // Modes 1 to 5. Start depends on `w` in modes 1 to 3 but not in 4 and 5.
  const bool program = timed || col == ModeColumn::kStepTrigger;

  ControlStates out;
  out.closeItem = e;
  std::size_t i = 0;
  // The calls below fill the 21 slots exactly, 15 single controls plus 6 mode buttons, so another
  // rule needs a larger array.
  auto set = [&](int id, bool on) { out.controls[i++] = {id, on}; };

  set(ids::kSerialList, e && !c);
  set(ids::kSearch, e && !c);
  set(ids::kConnect, e && !c);
  set(ids::kDisconnect, e && c);
  for (int mode = 0; mode < ids::kModeButtonCount; ++mode) set(ids::ModeButton(mode), e && c && notBusy);

  set(ids::kVoltageEntry, direct && e && c);
  set(ids::kOutput, direct && e && c);
  set(ids::kCancelDirect, direct && e && c);
  set(ids::kFileSelect, program && e && c && !p);
  set(ids::kFilePath, program && e && c && l && !p);
  set(ids::kStepTimeEntry, timed && e && c && !p);
  set(ids::kStepTimeDisplay, timed && e && c && !p);
  set(ids::kSetStepTime, timed && e && c && notBusy);
  set(ids::kWrite, program && e && c && l && notBusy);
  set(ids::kStart, program && e && c && ready && (timed ? w : true));
  set(ids::kCancelProgram, program && e && c);
  return out;
}

void UpdateControlStates(DialogWindow& window, const ToolState& state, bool enable) {
  const ControlStates states = ComputeControlStates(state, enable);
  window.SetCloseItemEnabled(states.closeItem);
  for (const auto& [id, on] : states.controls) window.EnableControl(id, on);
  window.UpdateNow();
}

}  // namespace qmx
