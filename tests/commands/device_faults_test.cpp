#include <gtest/gtest.h>

#include "core/control_ids.h"
#include "device/result_text.h"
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
  EXPECT_EQ(tool.DirectReadout(), "");
  EXPECT_EQ(tool.RunReadout(), "");
}

void ExpectOneBox(ToolHarness& tool, std::int32_t code) {
  ASSERT_EQ(tool.window.messages.size(), 1u);
  EXPECT_EQ(tool.window.messages[0].text, ResultText(code));
  EXPECT_EQ(tool.window.messages[0].caption, "QMX42R Tool v1.0");
  EXPECT_EQ(tool.window.messages[0].icon, MessageIcon::kNone);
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
      // No device call after the failing one but the closing of the unit.
      const auto names = tool.CallNames();
      ASSERT_FALSE(names.empty());
      const bool opened = std::string(call) != "QMX42R_OpenBySerialNumber";
      EXPECT_EQ(names.back(), opened ? "QMX42R_Close" : call);
      if (opened) {
        ASSERT_GE(names.size(), 2u);
        EXPECT_EQ(names[names.size() - 2], call);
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
      tool.sim.InjectFault(row.call, code, 1);
      tool.Click(row.button);
      ExpectOneBox(tool, code);
      ExpectDisconnected(tool);
      EXPECT_EQ(tool.window.FocusedControl(), row.button);
      const auto names = tool.CallNames();
      ASSERT_GE(names.size(), 2u);
      EXPECT_EQ(names[names.size() - 2], row.call);
      EXPECT_EQ(names.back(), "QMX42R_Close");
    }
  }
}

}  // namespace
}  // namespace qmx
