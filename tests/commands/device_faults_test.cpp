#include <gtest/gtest.h>

#include "core/control_ids.h"
#include "device/result_text.h"
#include "display/graph_geometry.h"
#include "tests/support/tool_harness.h"

namespace qmx {
namespace {

using test::ToolHarness;

const std::int32_t kCodes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, -1};

// After a refused call the tool is disconnected and shows it.
void ExpectDisconnected(ToolHarness& tool) {
  const ToolState& s = tool.State();
  EXPECT_FALSE(s.connected);
  EXPECT_EQ(s.deviceStatus, -1);
  EXPECT_EQ(s.outputMode, -1);
  EXPECT_EQ(s.stepTimeMs, 0);
  EXPECT_EQ(s.currentVoltage, -100.0);
  EXPECT_EQ(s.progressPercent, 0);
  EXPECT_FALSE(s.pollingActive);
  EXPECT_FALSE(tool.window.IsTimerRunning(ids::kMonitorTimer));
  EXPECT_EQ(tool.window.ProgressPos(ids::kProgress), 0);
  EXPECT_EQ(tool.window.ControlText(ids::kStepTimeDisplay), "");
  for (int mode = 0; mode < ids::kModeButtonCount; ++mode) EXPECT_FALSE(tool.window.IsChecked(ids::ModeButton(mode)));
  EXPECT_TRUE(tool.window.IsControlEnabled(ids::kConnect));
  EXPECT_FALSE(tool.window.IsControlEnabled(ids::kDisconnect));
  // The badge shows no status: plain button face inside its outline.
  const Rect badge = tool.Geometry().badgeRect;
  const Color face = tool.Canvas().ButtonFace();
  EXPECT_EQ(tool.Canvas().GetPixel(badge.left + 3, badge.top + 3), face);
  // Neither readout shows a voltage any more, whatever it showed before.
  EXPECT_EQ(tool.Canvas().ShownIn(tool.Geometry().directReadoutRect), std::vector<std::string>{});
  EXPECT_EQ(tool.Canvas().ShownIn(tool.Geometry().runReadoutRect), std::vector<std::string>{});
  EXPECT_EQ(tool.Canvas().ShownIn(badge), std::vector<std::string>{});
}

// No device call after the refused one but the closing of the unit, whose
// handle is given back: it can be opened again.
void ExpectRefusedThenClosed(ToolHarness& tool, const char* call) {
  const auto names = tool.CallNames();
  ASSERT_GE(names.size(), 2u);
  EXPECT_EQ(names[names.size() - 2], call);
  EXPECT_EQ(names.back(), "QMX42R_Close");
  EXPECT_EQ(tool.sim.TryOpen(42001), 0) << "the unit is still held open";
}

void ExpectOneBox(ToolHarness& tool, std::int32_t code) {
  ASSERT_EQ(tool.window.messages.size(), 1u);
  EXPECT_EQ(tool.window.messages[0].text, ResultText(code));
  EXPECT_EQ(tool.window.messages[0].caption, "QMX42R Tool v1.0");
  EXPECT_EQ(tool.window.messages[0].icon, MessageIcon::kNone);
}

// The button is clicked with the next call of `call` refused with `code`:
// one box, the tool disconnected, the focus kept, the unit closed and free.
void ClickRefused(ToolHarness& tool, int button, const char* call, std::int32_t code) {
  tool.sim.InjectFault(call, code, 1);
  tool.Click(button);
  ExpectOneBox(tool, code);
  ExpectDisconnected(tool);
  EXPECT_EQ(tool.window.FocusedControl(), button);
  ExpectRefusedThenClosed(tool, call);
}

TEST(DeviceFaults, EveryCallOfConnectReportsOnceAndLeavesTheToolDisconnected) {
  // A running unit, so that every read of Connect is made.
  const char* kUnit = "42001:mode=1,steptime=10,steps=1|2|3,state=running";
  const char* kCalls[] = {"QMX42R_OpenBySerialNumber", "QMX42R_GetStatus", "QMX42R_GetOutputMode",
                          "QMX42R_GetStepTime", "QMX42R_GetStepCount"};
  for (const char* call : kCalls) {
    for (std::int32_t code : kCodes) {
      SCOPED_TRACE(std::string(call) + " -> " + std::to_string(code));
      ToolHarness tool(kUnit);
      tool.Click(ids::kSearch);
      tool.Calls();
      tool.sim.InjectFault(call, code, 1);
      tool.Canvas().ClearTexts();
      tool.Click(ids::kConnect);
      ExpectOneBox(tool, code);
      ExpectDisconnected(tool);
      EXPECT_EQ(tool.window.FocusedControl(), ids::kConnect);
      if (std::string(call) != "QMX42R_OpenBySerialNumber") {
        ExpectRefusedThenClosed(tool, call);
      } else {
        EXPECT_EQ(tool.CallNames(), std::vector<std::string>{call});  // nothing was opened
      }
    }
  }
}

TEST(DeviceFaults, OutputAndDirectCancelReportOnceAndDisconnect) {
  const struct {
    int button;
    const char* call;
  } rows[] = {
      {ids::kOutput, "QMX42R_DirectOutput"},
      {ids::kCancelDirect, "QMX42R_Cancel"},
      {ids::kCancelDirect, "QMX42R_GetStatus"},
  };
  for (const auto& row : rows) {
    for (std::int32_t code : kCodes) {
      SCOPED_TRACE(std::string(row.call) + " -> " + std::to_string(code));
      ToolHarness tool("42001:mode=0");
      tool.ConnectTo(42001);
      tool.Type(ids::kVoltageEntry, "2.5");
      ClickRefused(tool, row.button, row.call, code);
    }
  }
}

// Every device call of the program-mode commands, refused with every kind of
// code: one box, the tool disconnected, and the loaded file kept as it was.
// Before each refusal a program Cancel has put 0.0000 under the plot.
TEST(DeviceFaults, ProgramModeCommandsReportOnceAndDisconnectKeepingTheFile) {
  enum class Before { kConnected, kLoaded, kWritten, kRunning };
  const struct {
    int button;
    const char* call;
    Before before;
  } rows[] = {
      {ids::kModeTriggerRising, "QMX42R_SetOutputMode", Before::kLoaded},
      {ids::kModeTriggerRising, "QMX42R_GetStatus", Before::kLoaded},
      {ids::kWrite, "QMX42R_WriteStepMemory", Before::kLoaded},
      {ids::kWrite, "QMX42R_GetStatus", Before::kLoaded},
      {ids::kSetStepTime, "QMX42R_SetStepTime", Before::kLoaded},
      {ids::kSetStepTime, "QMX42R_GetStatus", Before::kLoaded},
      {ids::kStart, "QMX42R_Start", Before::kWritten},
      {ids::kStart, "QMX42R_GetStatus", Before::kWritten},
      {ids::kCancelProgram, "QMX42R_Cancel", Before::kRunning},
      {ids::kCancelProgram, "QMX42R_GetStatus", Before::kRunning},
      {ids::kCancelProgram, "QMX42R_Cancel", Before::kConnected},
  };
  const std::vector<double> steps = {1.5, -2.5, 4};
  for (const auto& row : rows) {
    for (std::int32_t code : kCodes) {
      SCOPED_TRACE(std::string(row.call) + " of " + std::to_string(row.button) + " -> " + std::to_string(code));
      ToolHarness tool("42001:mode=1,steptime=100");
      tool.ConnectTo(42001);
      tool.Click(ids::kCancelProgram);
      if (row.before != Before::kConnected) tool.LoadSteps(steps);
      if (row.before == Before::kWritten || row.before == Before::kRunning) tool.Click(ids::kWrite);
      tool.Click(ids::kCancelProgram);
      ASSERT_EQ(tool.Canvas().ShownIn(tool.Geometry().runReadoutRect), std::vector<std::string>{"0.0000"});
      if (row.before == Before::kRunning) {
        tool.Click(ids::kStart);
        ASSERT_TRUE(tool.State().pollingActive);
      }
      tool.Type(ids::kStepTimeEntry, "250");
      ASSERT_TRUE(tool.window.messages.empty());
      ASSERT_TRUE(tool.window.IsControlEnabled(row.button));
      const std::vector<double> memoryBefore = tool.sim.StepMemory(42001);
      const test::SimControl::UnitState unitBefore = tool.sim.State(42001);
      tool.Calls();

      ClickRefused(tool, row.button, row.call, code);

      // What the unit took: nothing of the refused call; everything of the
      // call before a refused status read.
      const bool refusedFirst = std::string(row.call) != "QMX42R_GetStatus";
      const test::SimControl::UnitState unit = tool.sim.State(42001);
      switch (row.button) {
        case ids::kModeTriggerRising:
          EXPECT_EQ(unit.mode, refusedFirst ? 1 : 2);
          break;
        case ids::kSetStepTime:
          EXPECT_EQ(unit.stepTimeMs, refusedFirst ? 100 : 250);
          break;
        case ids::kWrite:
          EXPECT_EQ(tool.sim.StepMemory(42001), refusedFirst ? memoryBefore : steps);
          break;
        case ids::kStart:
          EXPECT_EQ(unit.status, refusedFirst ? 1 : 3);
          break;
        default:
          // Cancel: a refused one leaves the run going, a cancel whose status
          // read is refused has ended it.
          EXPECT_EQ(unit.status, refusedFirst ? unitBefore.status : 1);
          break;
      }
      EXPECT_EQ(tool.window.ControlText(ids::kStepTimeEntry), "250");

      // The loaded file stays loaded and drawn; a refused or unconfirmed
      // write leaves it not written.
      const ToolState& s = tool.State();
      if (row.before == Before::kConnected) {
        EXPECT_FALSE(s.dataLoaded);
        continue;
      }
      EXPECT_TRUE(s.dataLoaded);
      EXPECT_EQ(s.loadedStepCount, 3);
      EXPECT_EQ(std::vector<double>(s.stepData.begin(), s.stepData.begin() + 3), steps);
      EXPECT_FALSE(tool.window.ControlText(ids::kFilePath).empty());
      const bool written = row.before != Before::kLoaded;
      EXPECT_EQ(s.memoryWritten, written);
      EXPECT_EQ(tool.window.IsReadOnly(ids::kFilePath), written);
      const Rect plot = tool.Geometry().plotRect;
      EXPECT_EQ(tool.Canvas().GetPixel(plot.left, VoltageToRow(plot, 1.5)), (Color{0, 0, 255}));
    }
  }
}

}  // namespace
}  // namespace qmx
