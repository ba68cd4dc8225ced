/*
 * Runs the dialog's start-up and shutdown against a scripted window and checks what the operator
 * would see, the tool's state and which libraries stay loaded. Each case builds a window from the
 * real dialog template, hands the dialog a driver and a device library path, calls OnInitDialog,
 * inspects the result and ends with OnDestroy. The window is declared before the dialog and so
 * outlives it. The paths are build-time macros, which lets a case choose a working, missing or
 * spoilt library.
 */
#include <gtest/gtest.h>

#include "app/ctest_dlg.h"
#include "core/control_ids.h"
#include "display/main_dialog_template.h"
#include "tests/support/loaded_library.h"
#include "tests/support/scripted_window.h"

namespace qmx {
namespace {

using test::IsLibraryLoaded;
using test::ScriptedWindow;

// Every control the enabling rules govern.
const int kRuledControls[] = {
    ids::kSerialList, ids::kSearch, ids::kConnect, ids::kDisconnect, ids::kModeDirect,
    ids::kModePcStart, ids::kModeTriggerRising, ids::kModeTriggerFalling, ids::kModeStepRising,
    ids::kModeStepFalling, ids::kVoltageEntry, ids::kOutput, ids::kCancelDirect, ids::kFileSelect,
    ids::kFilePath, ids::kStepTimeEntry, ids::kStepTimeDisplay, ids::kSetStepTime, ids::kWrite,
    ids::kStart, ids::kCancelProgram,
};

// Each row spoils one of the two libraries and leaves the other usable, so a failure points at one
// check. Window and dialog are made anew per row, which keeps the message count and the enable log
// from carrying over. OnInitDialog still returns true after a failed installation check.
TEST(StartUp, BrokenInstallationShowsOneMessageAndDisablesEverything) {
  const struct {
    const char* name;
    const char* driver;
    const char* device;
  } rows[] = {
      {"no driver library", QMX42R_TEST_MISSING_LIBRARY, QMX42R_TEST_SIM_LIBRARY},
      {"no device library", QMX42R_TEST_DRIVER_LIBRARY, QMX42R_TEST_MISSING_LIBRARY},
      {"device library lacking an entry point", QMX42R_TEST_DRIVER_LIBRARY, QMX42R_TEST_NO_CANCEL_LIBRARY},
      {"device library that is not a library", QMX42R_TEST_DRIVER_LIBRARY, QMX42R_TEST_NOT_A_LIBRARY},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptedWindow window(MainDialogTemplate());
    CtestDlg dlg(window, CtestDlg::Libraries{row.driver, row.device});
    EXPECT_TRUE(dlg.OnInitDialog());

    // Fatal, because the next lines index messages[0]. A failure here ends the whole test,
    // including the rows still to come.
    ASSERT_EQ(window.messages.size(), 1u);
    EXPECT_EQ(window.messages[0].text, "QMX-42Rがインストールできていません");
    EXPECT_EQ(window.messages[0].caption, "QMX42R Tool v1.0");
    EXPECT_EQ(window.messages[0].icon, MessageIcon::kError);
    for (int id : kRuledControls) EXPECT_FALSE(window.IsControlEnabled(id)) << "control " << id;
    // The spin control is not among the ruled controls, so disabling them leaves it enabled.
    EXPECT_TRUE(window.IsControlEnabled(ids::kStepTimeSpin));
    // Greyed by the rules, then given back so that the tool can be closed.
    ASSERT_GE(window.enableLog.size(), 2u);
    // Being last is the point: enabling id 0 has to follow the disabling, or the tool would stay
    // greyed.
    EXPECT_EQ(window.enableLog.back(), (std::pair<int, bool>{0, true}));
    EXPECT_TRUE(window.IsCloseItemEnabled());
    EXPECT_EQ(dlg.State().libraryModule, nullptr);
    // Checked while the dialog is still alive: the device library must not stay loaded until
    // OnDestroy. This matters most for the rows whose device path is a loadable library, such as
    // the one with no driver.
    EXPECT_FALSE(IsLibraryLoaded(row.device));

    // The rest of start-up still ran: surface, tooltip.
    EXPECT_NE(window.Surf(), nullptr);
    EXPECT_EQ(window.At(ids::kStepTimeEntry).tooltip, "1～65536");

    dlg.OnDestroy();
    // Shutting down after a failed start must not add a second message.
    EXPECT_EQ(window.messages.size(), 1u);
    EXPECT_FALSE(IsLibraryLoaded(row.device));
  }
}

// Covers the state, the controls and the shutdown of one good start. The values are what later
// handlers start from, so a changed default should show up here first.
TEST(StartUp, NormalStartLeavesTheToolDisconnectedAtItsStartValues) {
  ScriptedWindow window(MainDialogTemplate());
  CtestDlg dlg(window, CtestDlg::Libraries{QMX42R_TEST_DRIVER_LIBRARY, QMX42R_TEST_SIM_LIBRARY});
  EXPECT_TRUE(dlg.OnInitDialog());

  EXPECT_TRUE(window.messages.empty());
  const ToolState& s = dlg.State();
  EXPECT_EQ(s.messageCaption, "QMX42R Tool v1.0");
  EXPECT_NE(s.libraryModule, nullptr);
  EXPECT_TRUE(IsLibraryLoaded(QMX42R_TEST_SIM_LIBRARY));
  // The driver library is only probed.
  EXPECT_FALSE(IsLibraryLoaded(QMX42R_TEST_DRIVER_LIBRARY));
  EXPECT_EQ(s.deviceHandle, 0);
  EXPECT_FALSE(s.connected);
  EXPECT_EQ(s.deviceStatus, -1);
  EXPECT_EQ(s.outputMode, -1);
  // Outside the ±10 V a unit can output, so it cannot be mistaken for a voltage that was really
  // set.
  EXPECT_EQ(s.currentVoltage, -100.0);
  // The entry starts at 1 while stepTimeMs stays 0: the number offered for typing is not yet a
  // step time in effect, and the display checked below is blank accordingly.
  EXPECT_EQ(s.stepTimeEntry, 1);
  EXPECT_EQ(s.stepTimeMs, 0);
  EXPECT_EQ(s.stepCount, 0);
  EXPECT_FALSE(s.dataLoaded);
  EXPECT_TRUE(s.memoryWritten);
  EXPECT_FALSE(s.pollingActive);
  EXPECT_EQ(s.progressPercent, 0);
  // The first and last elements stand in for the whole array, which also shows that it reaches
  // kMaxSteps.
  EXPECT_EQ(s.stepData[0], 0.0);
  EXPECT_EQ(s.stepData[limits::kMaxSteps - 1], 0.0);

  // What the operator sees.
  EXPECT_EQ(window.ListCount(ids::kSerialList), 0);
  EXPECT_EQ(window.ListSelection(ids::kSerialList), -1);
  EXPECT_EQ(window.ControlText(ids::kVoltageEntry), "0");
  EXPECT_EQ(window.ControlText(ids::kStepTimeEntry), "1");
  EXPECT_EQ(window.ControlText(ids::kStepTimeDisplay), "");
  EXPECT_EQ(window.ControlText(ids::kFilePath), "");
  for (int mode = 0; mode < ids::kModeButtonCount; ++mode) {
    EXPECT_FALSE(window.IsChecked(ids::ModeButton(mode)));
    EXPECT_EQ(window.ControlText(ids::ModeButton(mode)).find('*'), std::string::npos);
  }
  EXPECT_EQ(window.At(ids::kProgress).rangeLow, 0);
  EXPECT_EQ(window.At(ids::kProgress).rangeHigh, 100);
  EXPECT_EQ(window.ProgressPos(ids::kProgress), 0);
  EXPECT_EQ(window.At(ids::kStepTimeSpin).rangeLow, 1);
  EXPECT_EQ(window.At(ids::kStepTimeSpin).rangeHigh, 65536);
  EXPECT_EQ(window.At(ids::kStepTimeSpin).pos, 1);
  for (int id : kRuledControls) {
    // Of the 21 ruled controls just these three are usable before a connection; the other 18 must
    // be greyed.
    const bool expected = id == ids::kSerialList || id == ids::kSearch || id == ids::kConnect;
    EXPECT_EQ(window.IsControlEnabled(id), expected) << "control " << id;
  }
  EXPECT_TRUE(window.IsCloseItemEnabled());
  EXPECT_EQ(window.aboutMenuText, "バージョン情報(&A)...");
  // 16 is 0x10, so its low four bits are clear, as Windows requires of an entry added to the
  // system menu.
  EXPECT_EQ(window.aboutMenuCommand, 16);
  EXPECT_TRUE(window.clipChildren);
  ASSERT_NE(window.Surf(), nullptr);
  EXPECT_EQ(window.Surf()->Width(), window.ClientRect().Width());
  EXPECT_EQ(window.Surf()->Height(), window.ClientRect().Height());

  dlg.OnDestroy();
  // OnDestroy has to release both the device library and the drawing surface, the surface exactly
  // once.
  EXPECT_FALSE(IsLibraryLoaded(QMX42R_TEST_SIM_LIBRARY));
  EXPECT_EQ(window.surfacesReleased, 1);
  EXPECT_TRUE(window.messages.empty());
}

// Three commands, two boxes: 0x10 and 0x13 both mean the About entry once the low four bits are
// dropped, and 0xF060 must open nothing.
TEST(StartUp, AboutEntryOpensTheAboutBox) {
  ScriptedWindow window(MainDialogTemplate());
  CtestDlg dlg(window, CtestDlg::Libraries{QMX42R_TEST_DRIVER_LIBRARY, QMX42R_TEST_SIM_LIBRARY});
  dlg.OnInitDialog();
  dlg.OnSysCommand(window.aboutMenuCommand);
  dlg.OnSysCommand(window.aboutMenuCommand | 0x3);  // the low four bits are the platform's
  dlg.OnSysCommand(0xF060);                         // the close command is not ours
  EXPECT_EQ(window.aboutBoxes, 2);
  dlg.OnDestroy();
}

}  // namespace
}  // namespace qmx
