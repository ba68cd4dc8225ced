/*
 * Drives the direct output and its cancel through button clicks on a simulated unit in mode 0.
 * Each test connects, types a voltage or injects a fault, clicks, and then compares the logged
 * device calls, the tool's state, the readout and the message boxes. Text the tool can't accept
 * stops before the device and keeps the connection, while a refusal by the unit itself ends it.
 */
#include <gtest/gtest.h>

#include "core/control_ids.h"
#include "tests/support/tool_harness.h"

namespace qmx {
namespace {

using test::ToolHarness;

// Covers a plain number, a missing leading digit, a missing last digit and a negative exponent;
// the readout has four decimals in each case, so 1E-3 shows as 0.0010.
TEST(Output, SendsTheTypedVoltageAndShowsItUnderTheEntry) {
  const struct {
    const char* text;
    double volts;
    const char* readout;
  } rows[] = {
      {"2.5", 2.5, "2.5000"},
      {"-.5", -0.5, "-0.5000"},
      {"5.", 5.0, "5.0000"},
      {"1E-3", 0.001, "0.0010"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    ToolHarness tool("42001:mode=0");
    tool.ConnectTo(42001);
    tool.Type(ids::kVoltageEntry, row.text);
    tool.Click(ids::kOutput);
    const auto calls = tool.Calls();
    ASSERT_EQ(calls.size(), 1u);  // no status read
    // rfind with position 0 is a prefix test: it pins the function called but not the handle
    // number.
    EXPECT_EQ(calls[0].rfind("QMX42R_DirectOutput handle=", 0), 0u);
    EXPECT_DOUBLE_EQ(tool.sim.OutputVoltage(42001), row.volts);
    EXPECT_EQ(tool.State().currentVoltage, row.volts);
    EXPECT_EQ(tool.DirectReadout(), row.readout);
    EXPECT_TRUE(tool.window.messages.empty());
    EXPECT_EQ(tool.window.FocusedControl(), ids::kOutput);
    EXPECT_TRUE(tool.window.IsControlEnabled(ids::kOutput));
  }
}

TEST(Output, DoesNotRedrawTheBadge) {
  ToolHarness tool("42001:mode=0");
  tool.ConnectTo(42001);
  const Rect badge = tool.Geometry().badgeRect;
  const Color marker{1, 2, 3};
  // The marker goes in after connecting, and a badge redraw during the output would paint over it.
  tool.Canvas().SetPixel(badge.left + 3, badge.top + 3, marker);
  tool.Type(ids::kVoltageEntry, "1");
  tool.Click(ids::kOutput);
  EXPECT_EQ(tool.Canvas().GetPixel(badge.left + 3, badge.top + 3), marker);
}

// A plus sign is refused both in front and in the exponent, although 1E-3 is accepted. The last
// entry is a full-width digit.
TEST(Output, RefusedEntriesMakeNoDeviceCallAndKeepTheConnection) {
  for (const char* text : {"", "+1", "1,5", " 1", "1 ", "1E+3", "abc", "１"}) {
    SCOPED_TRACE(text);
    ToolHarness tool("42001:mode=0");
    tool.ConnectTo(42001);
    tool.Type(ids::kVoltageEntry, "1");
    tool.Click(ids::kOutput);
    // Discards the call made by the accepted 1 V output, so the check for no calls covers the
    // refused text alone.
    tool.Calls();
    tool.Type(ids::kVoltageEntry, text);
    tool.Click(ids::kOutput);
    ASSERT_EQ(tool.window.messages.size(), 1u);
    EXPECT_EQ(tool.window.messages[0].text, "Voltage Error!");
    EXPECT_TRUE(tool.Calls().empty());
    EXPECT_TRUE(tool.State().connected);
    EXPECT_EQ(tool.State().currentVoltage, 1.0);
    EXPECT_EQ(tool.DirectReadout(), "1.0000");  // redrawn from the unchanged state
    EXPECT_EQ(tool.window.FocusedControl(), ids::kOutput);
  }
}

TEST(Output, AValueTheUnitRefusesIsHandedOverUnchanged) {
  ToolHarness tool("42001:mode=0");
  tool.ConnectTo(42001);
  tool.Type(ids::kVoltageEntry, "1e3");
  tool.Click(ids::kOutput);
  const auto calls = tool.Calls();
  ASSERT_GE(calls.size(), 1u);
  // The space after 1000 ends the number, so 10000 or 1000.5 would not match.
  EXPECT_NE(calls[0].find("volts=1000 "), std::string::npos) << calls[0];
  ASSERT_EQ(tool.window.messages.size(), 1u);
  EXPECT_EQ(tool.window.messages[0].text, "パラメータが無効です");
  EXPECT_FALSE(tool.State().connected);
}

// Starts from a 3 V output, so the zeros below can only come from the cancel. The call list also
// fixes the order: cancel first, then the status read.
TEST(CancelDirect, OutputsZeroReadsTheStatusAndRedrawsTheBadge) {
  ToolHarness tool("42001:mode=0");
  tool.ConnectTo(42001);
  tool.Type(ids::kVoltageEntry, "3");
  tool.Click(ids::kOutput);
  tool.Calls();
  tool.Click(ids::kCancelDirect);
  EXPECT_EQ(tool.CallNames(), (std::vector<std::string>{"QMX42R_Cancel", "QMX42R_GetStatus"}));
  EXPECT_EQ(tool.State().currentVoltage, 0.0);
  EXPECT_EQ(tool.sim.OutputVoltage(42001), 0.0);
  EXPECT_EQ(tool.DirectReadout(), "0.0000");
  EXPECT_EQ(tool.window.FocusedControl(), ids::kCancelDirect);
  EXPECT_TRUE(tool.window.messages.empty());
}

TEST(CancelDirect, ARefusedCancelShowsOneBoxAndReadsNoStatus) {
  ToolHarness tool("42001:mode=0");
  tool.ConnectTo(42001);
  tool.sim.InjectFault("QMX42R_Cancel", 7, 1);
  tool.Click(ids::kCancelDirect);
  // The close takes the place of the status read that follows an accepted cancel.
  EXPECT_EQ(tool.CallNames(), (std::vector<std::string>{"QMX42R_Cancel", "QMX42R_Close"}));
  ASSERT_EQ(tool.window.messages.size(), 1u);
  EXPECT_EQ(tool.window.messages[0].text, "実行エラーが発生しました");
  EXPECT_FALSE(tool.State().connected);
}

}  // namespace
}  // namespace qmx
