/*
 * Describes the main dialog as a table of controls, built on the first request and shared by later
 * callers. Small helpers produce the style of a row, and BuildMain combines them with identifiers,
 * captions and placements. The hidden frames in the table mark out areas that the graph code draws
 * itself, so their numbers affect the picture as well as the dialog.
 */
#include "display/main_dialog_template.h"

#include "core/control_ids.h"

namespace qmx {

namespace {

using K = ControlKind;
using A = TextAlignment;

ControlStyle TabStop() { ControlStyle s; s.tabStop = true; return s; }

// The two flags are plain bools side by side, digitsOnly first, so swapping them still compiles.
// The voltage entry passes false for digitsOnly because a voltage can need a sign and a decimal
// point. The step time display does too, since ShowStepTime puts " mS" after the number, and it
// alone is read-only.
ControlStyle Edit(A align, bool digitsOnly, bool readOnly) {
  ControlStyle s;
  s.tabStop = true;
  s.border = true;
  s.autoHScroll = true;
  s.align = align;
  s.digitsOnly = digitsOnly;
  s.readOnly = readOnly;
  return s;
}

ControlStyle Label(A align) { ControlStyle s; s.align = align; return s; }

// Only the first of the mode buttons passes true; the others follow it directly in the table and
// must stay behind it to belong to its group.
ControlStyle Radio(bool groupStart) { ControlStyle s; s.groupStart = groupStart; return s; }

DialogTemplate BuildMain() {
  DialogTemplate d;
  d.resourceId = 102;
  d.caption = "QMX42R Tool v1.0";
  d.width = 289;
  d.height = 470;
  d.fontFace = "MS UI Gothic";
  d.fontPointSize = 9;
  d.minimizeBox = true;

  ControlStyle list = TabStop();
  list.verticalScroll = true;
  ControlStyle progress;
  progress.border = true;
  progress.smooth = true;

  // Each row gives identifier, kind, text, left, top, width, height and style. The labels share
  // the identifier -1, so they cannot be told apart by it. The step time spin control lies within
  // its entry: the entry runs from 96 to 150 and the spin control from 138 to 148, so the two must
  // be moved together.
  d.controls = {
      {ids::kSearch, K::kPushButton, "Search", 18, 24, 54, 18, TabStop()},
      {ids::kSerialList, K::kDropDownList, "", 78, 28, 54, 50, list},
      {ids::kConnect, K::kPushButton, "Connect", 156, 24, 54, 18, TabStop()},
      {ids::kDisconnect, K::kPushButton, "Disconnect", 216, 24, 54, 18, TabStop()},
      {ids::kModeDirect, K::kRadioButton, "Direct output", 18, 90, 54, 8, Radio(true)},
      {ids::kModePcStart, K::kRadioButton, "PC start", 18, 162, 54, 8, Radio(false)},
      {ids::kModeTriggerRising, K::kRadioButton, "Trigger start rising", 18, 180, 72, 8, Radio(false)},
      {ids::kModeTriggerFalling, K::kRadioButton, "Trigger start falling", 18, 198, 72, 8, Radio(false)},
      {ids::kModeStepRising, K::kRadioButton, "Step trigger rising", 18, 216, 66, 8, Radio(false)},
      {ids::kModeStepFalling, K::kRadioButton, "Step trigger falling", 18, 234, 66, 8, Radio(false)},
      {ids::kVoltageEntry, K::kEdit, "", 78, 90, 72, 24, Edit(A::kRight, false, false)},
      {ids::kOutput, K::kPushButton, "Output", 156, 90, 54, 18, TabStop()},
      {ids::kCancelDirect, K::kPushButton, "Cancel", 216, 90, 54, 18, TabStop()},
      {ids::kFileSelect, K::kPushButton, "File select", 96, 156, 54, 18, TabStop()},
      {ids::kFilePath, K::kEdit, "", 156, 158, 114, 14, Edit(A::kLeft, true, false)},
      {ids::kWrite, K::kPushButton, "Write", 216, 180, 54, 18, TabStop()},
      {ids::kStepTimeEntry, K::kEdit, "", 96, 230, 54, 14, Edit(A::kRight, true, false)},
      {ids::kStepTimeSpin, K::kUpDown, "", 138, 230, 10, 14, ControlStyle{}},
      {ids::kStepTimeDisplay, K::kEdit, "", 156, 230, 54, 14, Edit(A::kRight, false, true)},
      {ids::kSetStepTime, K::kPushButton, "Set", 216, 228, 54, 18, TabStop()},
      {ids::kStart, K::kPushButton, "Start", 156, 432, 54, 18, TabStop()},
      {ids::kCancelProgram, K::kPushButton, "Cancel", 216, 432, 54, 18, TabStop()},
      {ids::kDirectGroup, K::kHiddenFrame, "", 6, 72, 276, 54, ControlStyle{}},
      {ids::kGraphFrame, K::kHiddenFrame, "", 30, 270, 240, 144, ControlStyle{}},
      {-1, K::kLabel, "Serial number", 79, 19, 41, 8, Label(A::kLeft)},
      {ids::kProgress, K::kProgressBar, "", 30, 415, 241, 6, progress},
      {-1, K::kLabel, "Step time [mS]", 97, 221, 48, 8, Label(A::kLeft)},
      {ids::kDeviceGroup, K::kHiddenFrame, "", 6, 12, 276, 42, ControlStyle{}},
      {ids::kProgramGroup, K::kHiddenFrame, "", 6, 144, 276, 318, ControlStyle{}},
      {ids::kStatusBadge, K::kHiddenFrame, "", 54, 432, 84, 18, ControlStyle{}},
      {-1, K::kLabel, "Device", 7, 3, 21, 8, Label(A::kLeft)},
      {-1, K::kLabel, "Voltage [V]", 114, 81, 36, 8, Label(A::kRight)},
      {-1, K::kLabel, "Direct mode", 7, 63, 36, 8, Label(A::kLeft)},
      {-1, K::kLabel, "Program mode", 7, 135, 43, 8, Label(A::kLeft)},
      {-1, K::kLabel, "Status", 30, 438, 20, 8, Label(A::kRight)},
      {-1, K::kLabel, "(Programmed)", 159, 221, 48, 8, Label(A::kCenter)},
  };
  return d;
}

}  // namespace

const DialogTemplate& MainDialogTemplate() {
  // A function-local static is initialised once, even with several threads calling, and lives
  // until the program ends, so callers may keep the reference.
  static const DialogTemplate kMain = BuildMain();
  return kMain;
}

}  // namespace qmx
