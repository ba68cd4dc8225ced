/*
 * Sets up the main dialog, routes its events and takes it down again. OnInitDialog has to run
 * first, since it fills the geometry, fonts and surface that the commands and the renderer work
 * with. Button ids go to the command objects, which share one tool state, while timer ticks go to
 * the run monitor, held back as long as a command is running. OnDestroy undoes the set-up, the
 * unit before the library.
 */
#include "app/ctest_dlg.h"

#include <algorithm>
#include <string>
#include <utility>

#include "commands/control_enabling.h"
#include "core/control_ids.h"
#include "display/mode_indicators.h"
#include "display/window_graph_geometry.h"

namespace qmx {

CtestDlg::CtestDlg(DialogWindow& window) : CtestDlg(window, Libraries{}) {}

// The class declares libraries_, state_ and entryPoints_ ahead of deviceLibrary_, so they exist
// when it takes them. The file name is read from the member because the parameter has been moved
// from by then.
CtestDlg::CtestDlg(DialogWindow& window, Libraries libraries)
    : window_(window),
      libraries_(std::move(libraries)),
      deviceLibrary_(state_.libraryModule, entryPoints_, libraries_.device) {}

bool CtestDlg::OnInitDialog() {
  // The window has built and bound its controls before calling us.
  window_.AddAboutMenuItem(kAboutMenuText, ids::kAboutCommand);

  clientRect_ = window_.ClientRect();
  if (clientRect_.left > clientRect_.right) std::swap(clientRect_.left, clientRect_.right);
  if (clientRect_.top > clientRect_.bottom) std::swap(clientRect_.top, clientRect_.bottom);

  geometry_ = ReadGraphGeometry(window_);
  fonts_ = CreateGraphFonts();

  state_.messageCaption = window_.Title();

  // These resets must stay ahead of LoadDeviceLibrary: deviceLibrary_ was built on libraryModule,
  // and clearing that later would lose the loaded library.
  state_.libraryModule = nullptr;
  state_.deviceHandle = 0;
  state_.connected = false;
  state_.deviceStatus = -1;
  state_.outputMode = -1;
  state_.currentVoltage = ToolState::kNoVoltage;
  state_.stepTimeEntry = 1;
  state_.stepTimeMs = 0;
  state_.stepCount = 0;
  state_.dataLoaded = false;
  state_.memoryWritten = true;
  state_.pollingActive = false;

  window_.SetListSelection(ids::kSerialList, -1);
  state_.progressPercent = 0;
  window_.SetProgressRange(ids::kProgress, 0, 100);
  window_.SetProgressPos(ids::kProgress, state_.progressPercent);
  window_.SetControlFont(ids::kVoltageEntry, fonts_.entryFont);
  window_.SetControlText(ids::kVoltageEntry, "0");
  window_.SetControlText(ids::kFilePath, "");
  window_.SetSpinRange(ids::kStepTimeSpin, 1, 65536);
  window_.SetSpinPos(ids::kStepTimeSpin, state_.stepTimeEntry);
  ShowOutputMode(window_, state_.outputMode);
  ShowStepTime(window_, state_.stepTimeMs);
  window_.SetControlText(ids::kStepTimeEntry, std::to_string(state_.stepTimeEntry));

  // The driver library is only loaded to prove it is installed. The operator
  // is told one thing whatever failed, so the reasons are not kept.
  std::string reason;
  // A failed probe skips the device library altogether. Either failure still goes on to the
  // drawing below, so the window gets its empty graph.
  if (!ProbeDriverLibrary(libraries_.driver, reason) || !deviceLibrary_.LoadDeviceLibrary()) {
    StartUpFailure();
  } else {
    UpdateControlStates(window_, state_, true);
  }

  surface_ = &window_.CreateSurface(clientRect_.Width(), clientRect_.Height());
  renderer_.DrawGraphBase(*surface_);
  renderer_.DrawStatusBadge(*surface_, state_.deviceStatus);
  renderer_.DrawDirectVoltage(*surface_);
  renderer_.DrawRunVoltage(*surface_, geometry_.plotRect.right);
  commands_.surface = surface_;
  window_.SetClipChildren();
  window_.SetTooltip(ids::kStepTimeEntry, kStepTimeTooltip);
  return true;
}

void CtestDlg::StartUpFailure() {
  window_.ShowMessage(kInstallErrorText, state_.messageCaption, MessageIcon::kError);
  UpdateControlStates(window_, state_, false);
  // Comes after the update, so that the operator can close the window whatever the update did to
  // this item.
  window_.SetCloseItemEnabled(true);
}

void CtestDlg::OnCommand(int id) {
  ++commandDepth_;
  RunCommand(id);
  // Commands can nest through a handler's modal loop; only the outermost one, bringing the depth
  // back to 0, takes the waiting ticks.
  if (--commandDepth_ > 0) return;

  std::vector<int> due;
  // Emptying the member first lets a tick's own handling queue new ticks without disturbing this
  // loop.
  due.swap(deferredTicks_);
  for (int timer : due) {
    // Asked again before each tick, since the command or an earlier tick may have stopped the
    // timer.
    if (window_.IsTimerRunning(timer)) OnTimer(timer);
  }
}

void CtestDlg::RunCommand(int id) {
  switch (id) {
    case ids::kSearch: connection_.OnSearch(); return;
    case ids::kConnect: connection_.OnConnect(); return;
    case ids::kDisconnect: connection_.OnDisconnect(); return;
    case ids::kOutput: directOutput_.OnOutput(); return;
    case ids::kCancelDirect: directOutput_.OnCancelDirect(); return;
    case ids::kFileSelect: program_.OnFileSelect(); return;
    case ids::kWrite: program_.OnWrite(); return;
    case ids::kSetStepTime: program_.OnSetStepTime(); return;
    case ids::kStart: program_.OnStart(); return;
    case ids::kCancelProgram: program_.OnCancelProgram(); return;
    default: break;
  }
  // The mode buttons have consecutive ids, and the offset is the mode: kModeDirect + 2 selects
  // mode 2. Other unknown ids are ignored.
  if (id >= ids::kModeDirect && id < ids::kModeDirect + ids::kModeButtonCount) {
    program_.OnSelectMode(static_cast<std::uint8_t>(id - ids::kModeDirect));
    window_.SetFocus(id);
  }
}

void CtestDlg::OnTimer(int id) {
  if (commandDepth_ > 0) {
    // Ticks of timers 1, 2, 1 during one command wait as 1, 2, in order of first arrival.
    if (std::find(deferredTicks_.begin(), deferredTicks_.end(), id) == deferredTicks_.end()) {
      deferredTicks_.push_back(id);
    }
    return;
  }
  monitor_.OnTimer(id);
}

void CtestDlg::OnSysCommand(int command) {
  // The platform may use the low four bits of a system command itself, so they are masked off:
  // 0x13 compares as 0x10. kAboutCommand must therefore have those bits clear.
  if ((command & ~0xF) == ids::kAboutCommand) window_.ShowAboutBox();
}

void CtestDlg::OnDestroy() {
  // Closing while connected closes the unit without a message and without
  // cancelling a run; monitoring stops with the connection.
  if (state_.connected) device_.ResetConnection();
  // Only after the reset above, which needs the library's entry points to reach the unit.
  deviceLibrary_.FreeDeviceLibrary();
  fonts_ = GraphFonts{};
  commands_.surface = nullptr;
  window_.ReleaseSurface();
  surface_ = nullptr;
}

}  // namespace qmx
