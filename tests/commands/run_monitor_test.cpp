/*
 * Drives the whole tool against simulated units and checks how the monitor timer follows a run.
 * Monitoring begins with Start, or on connecting to a unit that is already running, and ends when
 * a tick reads Ready, when the program is cancelled or when a call fails. A tick reads the status
 * and then the step counter, and from these come the progress, the voltage readout and the enabled
 * controls. The tests set the pace themselves: AdvanceMs moves the unit's clock, Tick delivers one
 * timer tick, and Elapse lets due ticks arrive as time passes. Time must therefore be advanced
 * before the tick that is to see it.
 */
#include <gtest/gtest.h>

#include "core/control_ids.h"
#include "display/graph_renderer.h"
#include "tests/support/tool_harness.h"

namespace qmx {
namespace {

using test::ToolHarness;

// The values are all different, so a readout taken from a neighbouring step would show. They are
// also exact in binary, which lets the tests compare doubles with EXPECT_EQ.
const std::vector<double> kEightSteps = {0.5, 1.0, 1.5, 2.0, -2.0, -1.5, -1.0, -0.5};

// Connected to 42001 in the given mode with the eight steps loaded and
// written, step time 100 ms (one step per tick).
void Prepare(ToolHarness& tool, int modeButton) {
  tool.ConnectTo(42001);
  tool.Click(modeButton);
  tool.LoadSteps(kEightSteps);
  tool.Click(ids::kWrite);
  ASSERT_TRUE(tool.window.messages.empty());
  // Reading the call log also empties it, so the tests that follow see only calls made after the
  // steps were written.
  tool.Calls();
}

// Progress values logged from index `from` on. `from` is a log size taken earlier, so it can equal
// the present size (giving an empty result) but not exceed it.
std::vector<int> ProgressSince(const ToolHarness& tool, std::size_t from) {
  return {tool.window.progressLog.begin() + static_cast<std::ptrdiff_t>(from), tool.window.progressLog.end()};
}

TEST(RunMonitor, FollowsAPcStartRunToItsEnd) {
  ToolHarness tool("42001:mode=0,steptime=100");
  Prepare(tool, ids::kModePcStart);
  tool.Click(ids::kStart);
  EXPECT_TRUE(tool.State().pollingActive);
  EXPECT_EQ(tool.window.PeriodOf(ids::kMonitorTimer), 100);
  EXPECT_EQ(tool.window.ProgressPos(ids::kProgress), 0);
  EXPECT_FALSE(tool.window.IsControlEnabled(ids::kStart));
  EXPECT_FALSE(tool.window.IsControlEnabled(ids::kFileSelect));
  EXPECT_TRUE(tool.window.IsControlEnabled(ids::kCancelProgram));
  // Taken after Start has set the bar to 0, so the slice compared below holds only what the ticks
  // themselves set.
  const std::size_t mark = tool.window.progressLog.size();
  const Rect run = tool.Geometry().runReadoutRect;

  for (int step = 1; step <= 8; ++step) {
    SCOPED_TRACE(step);
    // Without this the markers of earlier ticks would still be in the row, and the check for
    // exactly one text would fail from the second step on.
    tool.Canvas().ClearTexts();
    tool.Tick();
    EXPECT_EQ(tool.State().deviceStatus, 3);
    EXPECT_TRUE(tool.State().pollingActive);
    // The running step's voltage, centred under the step's column.
    const auto texts = tool.Canvas().TextsAtRow(run.bottom);
    ASSERT_EQ(texts.size(), 1u);
    // Steps count from 1, voltages and columns from 0: step 5 shows kEightSteps[4], which is -2.0,
    // under column 4.
    EXPECT_EQ(texts[0].text, FormatVoltage(kEightSteps[static_cast<std::size_t>(step - 1)]));
    EXPECT_EQ(texts[0].x, StepToX(tool.Geometry().plotRect, 8, static_cast<std::uint32_t>(step - 1)));
    // The clock moves after the tick, so the first tick sees step 1 at time 0. The eighth advance
    // takes the unit past its last step, and the next tick finds it Ready.
    tool.sim.AdvanceMs(100);
  }
  // Whole percent, rounded down: step 3 gives 3 * 100 / 8 = 37, not 37.5.
  EXPECT_EQ(ProgressSince(tool, mark), (std::vector<int>{12, 25, 37, 50, 62, 75, 87, 100}));

  // The tick that reads Ready still reads the counter, then ends monitoring
  // without a marker.
  tool.Calls();
  tool.Canvas().ClearTexts();
  tool.Tick();
  EXPECT_EQ(tool.CallNames(), (std::vector<std::string>{"QMX42R_GetStatus", "QMX42R_ReadStepCounter"}));
  EXPECT_FALSE(tool.State().pollingActive);
  EXPECT_FALSE(tool.window.IsTimerRunning(ids::kMonitorTimer));
  // -100.0 is the value the state holds while no voltage is known; it goes together with an empty
  // readout here and in the tests without a file.
  EXPECT_EQ(tool.State().currentVoltage, -100.0);
  EXPECT_EQ(tool.RunReadout(), "");
  EXPECT_EQ(ProgressSince(tool, mark).size(), 8u);  // 100 is not given twice
  EXPECT_EQ(tool.window.ProgressPos(ids::kProgress), 100);
  EXPECT_TRUE(tool.window.IsControlEnabled(ids::kStart));
  EXPECT_TRUE(tool.window.IsControlEnabled(ids::kFileSelect));
  EXPECT_TRUE(tool.window.messages.empty());
}

TEST(RunMonitor, TriggerStartWaitsForItsEdge) {
  ToolHarness tool("42001:mode=0,steptime=100,trigger=0");
  Prepare(tool, ids::kModeTriggerRising);
  tool.Click(ids::kStart);
  tool.Tick();
  EXPECT_EQ(tool.State().deviceStatus, 2);
  // While the unit waits for its trigger the counter has not moved, so the bar stays at 0 although
  // monitoring is on.
  EXPECT_EQ(tool.window.ProgressPos(ids::kProgress), 0);
  tool.sim.SendEdge(42001, false);  // the wrong edge
  tool.Tick();
  EXPECT_EQ(tool.State().deviceStatus, 2);
  tool.sim.SendEdge(42001, true);
  tool.Tick();
  EXPECT_EQ(tool.State().deviceStatus, 3);
  // The right edge starts step 1 at once, without any time passing: 1 * 100 / 8 = 12.
  EXPECT_EQ(tool.window.ProgressPos(ids::kProgress), 12);
  EXPECT_TRUE(tool.State().pollingActive);
}

// In this mode an edge is needed for every step, not just for the first. Time alone must neither
// advance the counter nor end the monitoring.
TEST(RunMonitor, StepTriggerAdvancesOneStepPerEdge) {
  ToolHarness tool("42001:mode=0,steptime=100,trigger=0");
  Prepare(tool, ids::kModeStepFalling);
  tool.Click(ids::kStart);
  tool.Tick();
  EXPECT_EQ(tool.window.ProgressPos(ids::kProgress), 0);
  for (int step = 1; step <= 3; ++step) {
    tool.sim.SendEdge(42001, false);
    tool.Tick();
    EXPECT_EQ(tool.window.ProgressPos(ids::kProgress), step * 100 / 8);
    EXPECT_EQ(tool.State().currentVoltage, kEightSteps[static_cast<std::size_t>(step - 1)]);
    tool.sim.AdvanceMs(150);  // past the step's time: the unit waits for the next edge
    // This tick falls between two steps. It must not take the finished step for the end of the
    // run, or the next edge would go unseen.
    tool.Tick();
    EXPECT_TRUE(tool.State().pollingActive);
  }
}

TEST(RunMonitor, TicksOfOtherTimersChangeNothing) {
  ToolHarness tool("42001:mode=1,steptime=100,steps=1|2|3,state=running");
  tool.ConnectTo(42001);
  // Connecting to a running unit has already started monitoring and painted, so both counts are
  // taken now and compared after the foreign tick.
  const std::size_t progress = tool.window.progressLog.size();
  const int invalidations = tool.window.invalidations;
  tool.Tick(2);
  EXPECT_TRUE(tool.Calls().empty());
  EXPECT_TRUE(tool.State().pollingActive);
  EXPECT_EQ(tool.window.progressLog.size(), progress);
  EXPECT_EQ(tool.window.invalidations, invalidations);
}

// Either of the two reads of a tick can fail, and both must end the same way: timer stopped,
// connection dropped, one message, readout blank.
TEST(RunMonitor, AFailingReadStopsTheTimerBeforeItsOneBox) {
  for (const char* call : {"QMX42R_GetStatus", "QMX42R_ReadStepCounter"}) {
    SCOPED_TRACE(call);
    ToolHarness tool("42001:mode=0,steptime=100");
    Prepare(tool, ids::kModePcStart);
    tool.Click(ids::kStart);
    tool.Tick();
    // Set after one good tick, so the failure hits a run that is being monitored and has a marker
    // to remove.
    tool.sim.InjectFault(call, 5, 1);
    tool.Canvas().ClearTexts();
    tool.Tick();
    ASSERT_EQ(tool.window.messages.size(), 1u);
    EXPECT_EQ(tool.window.messages[0].text, "通信エラーが発生しました");
    // Recorded as the box opened. A modal box keeps delivering timer messages, so a timer still
    // running would tick again on the broken connection and could open further boxes.
    EXPECT_FALSE(tool.window.messages[0].anyTimerRunning);
    EXPECT_FALSE(tool.State().connected);
    EXPECT_FALSE(tool.State().pollingActive);
    EXPECT_FALSE(tool.window.IsTimerRunning(ids::kMonitorTimer));
    EXPECT_EQ(tool.State().deviceStatus, -1);
    EXPECT_TRUE(tool.window.IsControlEnabled(ids::kConnect));
    EXPECT_EQ(tool.RunReadout(), "");
  }
}

TEST(RunMonitor, AFailingStatusReadRightAfterStartLeavesMonitoringOff) {
  ToolHarness tool("42001:mode=0,steptime=100");
  Prepare(tool, ids::kModePcStart);
  // Set before the click, so it hits the status read that Start itself makes, ahead of any tick.
  tool.sim.InjectFault("QMX42R_GetStatus", 5, 1);
  tool.Click(ids::kStart);
  ASSERT_EQ(tool.window.messages.size(), 1u);
  EXPECT_FALSE(tool.State().pollingActive);
  EXPECT_FALSE(tool.window.IsTimerRunning(ids::kMonitorTimer));
  EXPECT_FALSE(tool.State().connected);
  // The focus stays on the button that was clicked, even though the failure has dropped the
  // connection.
  EXPECT_EQ(tool.window.FocusedControl(), ids::kStart);
}

TEST(CancelProgram, StopsTheTimerEvenWithoutARunAndShowsZeroVolts) {
  ToolHarness tool("42001:mode=1,steptime=100,steps=1|2");
  tool.ConnectTo(42001);
  tool.window.StartTimer(ids::kMonitorTimer, 100);  // a timer the tool did not know about
  tool.Click(ids::kCancelProgram);
  // Cancel goes to the unit first and the status is read after it, so the controls are set from
  // the state the cancel led to.
  EXPECT_EQ(tool.CallNames(), (std::vector<std::string>{"QMX42R_Cancel", "QMX42R_GetStatus"}));
  EXPECT_FALSE(tool.window.IsTimerRunning(ids::kMonitorTimer));
  EXPECT_EQ(tool.State().currentVoltage, 0.0);
  // Other texts may share this row, so only the last one drawn is compared: 0 V at the right edge
  // of the plot, not under a step's column.
  const auto texts = tool.Canvas().TextsAtRow(tool.Geometry().runReadoutRect.bottom);
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.back().text, "0.0000");
  EXPECT_EQ(texts.back().x, tool.Geometry().plotRect.right);
  EXPECT_EQ(tool.window.FocusedControl(), ids::kCancelProgram);
}

TEST(CancelProgram, EndsAMonitoredRun) {
  ToolHarness tool("42001:mode=0,steptime=100");
  Prepare(tool, ids::kModePcStart);
  tool.Click(ids::kStart);
  tool.Tick();
  tool.Click(ids::kCancelProgram);
  EXPECT_FALSE(tool.State().pollingActive);
  // Status 1 is Ready. It is known straight after the click, without waiting for another tick.
  EXPECT_EQ(tool.State().deviceStatus, 1);
  EXPECT_EQ(tool.sim.OutputVoltage(42001), 0.0);
  EXPECT_TRUE(tool.window.IsControlEnabled(ids::kStart));
}

TEST(RunMonitor, TheUnitsOwnSequenceShowsNoVoltageItDoesNotKnow) {
  // Connected to a unit running its own sequence while no file is loaded:
  // its voltages are unknown, so the readout stays blank.
  ToolHarness tool("42001:mode=1,steptime=100,steps=1|2|3|4,state=running");
  tool.ConnectTo(42001);
  ASSERT_TRUE(tool.State().pollingActive);
  // 150 ms at 100 ms a step is the middle of step 2, so the bar shows 2 * 100 / 4 = 50.
  tool.sim.AdvanceMs(150);
  tool.Tick();
  EXPECT_EQ(tool.window.ProgressPos(ids::kProgress), 50);
  EXPECT_EQ(tool.RunReadout(), "");
  EXPECT_EQ(tool.State().currentVoltage, -100.0);
}

// Both rows first put a real value into the readout, then start a sequence whose voltages the tool
// does not know. The old value must go, or it would pass for the voltage of the running step.
TEST(RunMonitor, WithoutAFileTheReadoutIsBlankFromStartToTheEnd) {
  // No file loaded: the voltages of the unit's sequence are unknown, also
  // when an earlier cancel or a direct output left a value in the readout.
  const struct {
    const char* leftBy;
    const char* units;
    std::string shownBefore;
  } rows[] = {
      {"program cancel", "42001:mode=1,steptime=100,steps=1|2|3", "0.0000"},
      {"direct output", "42001:mode=0,steptime=100,steps=1|2|3", "2.5000"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.leftBy);
    ToolHarness tool(row.units);
    tool.ConnectTo(42001);
    // Output mode 0 takes a typed voltage. The program mode has to be chosen afterwards, so that
    // Start runs the unit's sequence.
    if (tool.State().outputMode == 0) {
      tool.Type(ids::kVoltageEntry, "2.5");
      tool.Click(ids::kOutput);
      tool.Click(ids::kModePcStart);
    } else {
      tool.Click(ids::kCancelProgram);
    }
    const Rect strip = tool.Geometry().runReadoutRect;
    ASSERT_EQ(tool.Canvas().ShownIn(strip), (std::vector<std::string>{row.shownBefore}));

    tool.Click(ids::kStart);
    ASSERT_TRUE(tool.State().pollingActive);
    // Start itself has to blank the strip; no tick has run yet.
    EXPECT_EQ(tool.Canvas().ShownIn(strip), std::vector<std::string>{});
    EXPECT_EQ(tool.State().currentVoltage, -100.0);
    // Three steps of 100 ms are over after 300 ms, so the fourth round covers the time after the
    // end as well.
    for (int tick = 1; tick <= 4; ++tick) {
      SCOPED_TRACE(tick);
      tool.Elapse(100);
      EXPECT_EQ(tool.Canvas().ShownIn(strip), std::vector<std::string>{});
    }
    EXPECT_FALSE(tool.State().pollingActive);  // the run of 300 ms has ended
    EXPECT_EQ(tool.window.ProgressPos(ids::kProgress), 100);
    EXPECT_TRUE(tool.window.messages.empty());
  }
}

TEST(RunMonitor, CountersBeyondTheFileNeverIndexIt) {
  // A file of 2 steps is loaded, then the tool connects to a unit running 4
  // steps of its own: counters 3 and 4 have no voltage in the file.
  ToolHarness tool("42001:mode=1,steptime=100;42002:mode=1,steptime=100,steps=1|2|3|4,state=running");
  tool.ConnectTo(42001);
  tool.LoadSteps({7, 8});
  // The loaded steps outlive the disconnect, which is how a file of two steps meets a unit running
  // four.
  tool.Click(ids::kDisconnect);
  tool.ConnectTo(42002);
  tool.Tick();  // counter 1: the file's first step
  EXPECT_EQ(tool.State().currentVoltage, 7.0);
  tool.sim.AdvanceMs(200);
  tool.Canvas().ClearTexts();
  tool.Tick();  // counter 3
  // Counter 3 would be index 2, past the two loaded steps, so the voltage keeps its last value and
  // no marker is drawn.
  EXPECT_EQ(tool.State().currentVoltage, 7.0);
  EXPECT_EQ(tool.RunReadout(), "");
  // Progress goes by the unit's own four steps: 3 * 100 / 4 = 75. Measured against the file's two
  // steps it would be capped at 100.
  EXPECT_EQ(tool.window.ProgressPos(ids::kProgress), 75);
}

}  // namespace
}  // namespace qmx
