// Ticks of the run monitor that fall due while a command's message box is
// open: a modal loop delivers them, and the tool takes them only once the
// command has ended.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/control_ids.h"
#include "device/result_text.h"
#include "tests/support/tool_harness.h"

namespace qmx {
namespace {

using test::ToolHarness;

// A one-step run of 1 ms on a unit whose calls take 1 ms each: the status
// read right after Start already finds it Ready, so monitoring runs while
// the unit is not busy and "Set" can be clicked with the refused entry typed
// before the start. Every box then stays open for 350 ms: three ticks fall
// due meanwhile.
void StartAShortRun(ToolHarness& tool) {
  tool.ConnectTo(42001);
  tool.sim.SetCallTimeUs(1000);
  tool.Type(ids::kStepTimeEntry, "0");
  tool.Click(ids::kStart);
  ASSERT_TRUE(tool.window.messages.empty());
  ASSERT_TRUE(tool.State().pollingActive);
  ASSERT_EQ(tool.State().deviceStatus, 1);
  ASSERT_TRUE(tool.window.IsControlEnabled(ids::kSetStepTime));
  tool.Calls();
  tool.window.modalOpenMs = 350;
}

TEST(TickDuringCommand, IsTakenAfterTheCommandsBoxIsClosed) {
  const struct {
    const char* faultedCall;  // the tick's call that fails, or none
    std::vector<std::string> calls;
  } rows[] = {
      {nullptr, {"QMX42R_GetStatus", "QMX42R_ReadStepCounter"}},
      {"QMX42R_GetStatus", {"QMX42R_GetStatus", "QMX42R_Close"}},
      {"QMX42R_ReadStepCounter", {"QMX42R_GetStatus", "QMX42R_ReadStepCounter", "QMX42R_Close"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.faultedCall != nullptr ? row.faultedCall : "no fault");
    ToolHarness tool("42001:mode=1,steptime=1,steps=2.5");
    ASSERT_NO_FATAL_FAILURE(StartAShortRun(tool));
    if (row.faultedCall != nullptr) tool.sim.InjectFault(row.faultedCall, 5, 1);
    const int ticksBefore = tool.window.ticksDuringCommand;

    tool.Click(ids::kSetStepTime);

    // Ticks fell due while the box was open...
    EXPECT_GT(tool.window.ticksDuringCommand, ticksBefore);
    ASSERT_GE(tool.window.messages.size(), 1u);
    const auto& box = tool.window.messages[0];
    EXPECT_EQ(box.text, "Step time Error!");
    // ...but nothing ran while it was open, and the one tick taken afterwards
    // ended monitoring (the unit is Ready) or reported its failure in a box
    // of its own, opened after the command's was closed.
    EXPECT_EQ(box.changesWhileOpen, 0);
    EXPECT_EQ(tool.CallNames(), row.calls);
    EXPECT_FALSE(tool.State().pollingActive);
    EXPECT_FALSE(tool.window.IsTimerRunning(ids::kMonitorTimer));
    if (row.faultedCall == nullptr) {
      EXPECT_EQ(tool.window.messages.size(), 1u);
      EXPECT_TRUE(tool.State().connected);
      EXPECT_TRUE(tool.window.IsControlEnabled(ids::kFileSelect));
    } else {
      ASSERT_EQ(tool.window.messages.size(), 2u);
      EXPECT_EQ(tool.window.messages[1].text, ResultText(5));
      EXPECT_EQ(tool.window.messages[1].boxesBeneath, 0);
      EXPECT_FALSE(tool.State().connected);
      EXPECT_TRUE(tool.window.IsControlEnabled(ids::kConnect));
    }
    EXPECT_EQ(tool.window.FocusedControl(), ids::kSetStepTime);
  }
}

TEST(TickDuringCommand, TicksDuringTheAboutBoxRunAtOnce) {
  // The About box is no command: monitoring goes on while it is open.
  ToolHarness tool("42001:mode=1,steptime=100,steps=1|2|3|4|5,state=running");
  tool.ConnectTo(42001);
  tool.window.modalOpenMs = 250;
  tool.dlg->OnSysCommand(ids::kAboutCommand);
  EXPECT_EQ(tool.window.aboutBoxes, 1);
  const auto names = tool.CallNames();
  EXPECT_EQ(std::count(names.begin(), names.end(), "QMX42R_GetStatus"), 2);
  EXPECT_EQ(tool.window.ProgressPos(ids::kProgress), 60);  // step 3 of 5 after 200 ms
}

}  // namespace
}  // namespace qmx
