/*
 * Exercises the program-mode commands: choosing a mode, setting the step time, loading a file,
 * writing it to the unit and starting it. Nearly all tests click through a harness with a
 * simulated unit and compare the device calls with what the state, the controls and the drawn
 * graph show. The usual order is connect, choose a mode, load, write, start, and several tests
 * break off or repeat a step to see what survives. One test goes without the harness and calls
 * DeviceOperations directly with its own function table.
 */
#include <gtest/gtest.h>

#include "core/control_ids.h"
#include "commands/device_operations.h"
#include "display/graph_renderer.h"
#include "tests/support/tool_harness.h"

namespace qmx {
namespace {

using test::ToolHarness;

// A unit in mode 1 with a step time of 100 ms and no stored steps, so its status reads 0 (No data)
// until something is written.
constexpr const char* kProgramUnit = "42001:mode=1,steptime=100";

// Expects exactly one button to carry both the check and the " *" at the end of its caption; a
// mode of -1 matches no button and so expects none marked.
void ExpectModeShown(const test::ScriptedWindow& w, int mode) {
  for (int m = 0; m < ids::kModeButtonCount; ++m) {
    const std::string caption = w.ControlText(ids::ModeButton(m));
    EXPECT_EQ(w.IsChecked(ids::ModeButton(m)), m == mode) << "mode " << m;
    // The size test comes first because size() - 2 would wrap round on a shorter caption and make
    // compare throw.
    EXPECT_EQ(caption.size() >= 2 && caption.compare(caption.size() - 2, 2, " *") == 0, m == mode) << caption;
  }
}

// The full call texts fix the order, with the mode sent before the status is read. The second
// change shows that the old button loses its mark as the new one gains it.
TEST(SelectMode, SendsTheModeAndMovesTheMark) {
  ToolHarness tool(kProgramUnit);
  tool.ConnectTo(42001);
  tool.Click(ids::kModePcStart);
  EXPECT_EQ(tool.Calls(), (std::vector<std::string>{"QMX42R_SetOutputMode handle=1 mode=1 -> 0",
                                                   "QMX42R_GetStatus handle=1 -> 0 status=0 detail=0"}));
  ExpectModeShown(tool.window, 1);
  EXPECT_EQ(tool.window.ControlText(ids::kModePcStart), "PC start *");
  EXPECT_EQ(tool.window.FocusedControl(), ids::kModePcStart);

  tool.Click(ids::kModeStepFalling);
  EXPECT_EQ(tool.sim.State(42001).mode, 5);
  ExpectModeShown(tool.window, 5);
  EXPECT_EQ(tool.window.ControlText(ids::kModePcStart), "PC start");
  EXPECT_EQ(tool.window.ControlText(ids::kModeStepFalling), "Step trigger falling *");
  EXPECT_EQ(tool.window.FocusedControl(), ids::kModeStepFalling);
  EXPECT_TRUE(tool.window.messages.empty());
}

// The click has already checked the button by itself, so finding no mode marked means the refusal
// took that check away again.
TEST(SelectMode, ARefusedChangeLeavesNoModeMarked) {
  ToolHarness tool(kProgramUnit);
  tool.ConnectTo(42001);
  tool.sim.InjectFault("QMX42R_SetOutputMode", 7, 1);
  tool.Click(ids::kModeTriggerRising);  // switches itself on when clicked
  ASSERT_EQ(tool.window.messages.size(), 1u);
  EXPECT_EQ(tool.window.messages[0].text, "実行エラーが発生しました");
  ExpectModeShown(tool.window, -1);
  EXPECT_FALSE(tool.State().connected);
  EXPECT_EQ(tool.window.FocusedControl(), ids::kModeTriggerRising);
}

// The unit holds three steps but the tool has no file: the count 3 is still drawn, while the plot
// keeps its plain face.
TEST(SelectMode, RedrawsTheGraphWithoutAWaveformBeforeAFileIsLoaded) {
  ToolHarness tool("42001:mode=0,steptime=100,steps=1|2|3");
  tool.ConnectTo(42001);
  tool.Click(ids::kModePcStart);
  const Rect plot = tool.Geometry().plotRect;
  // Button-face plot: no file, so no white background and no waveform.
  EXPECT_EQ(tool.Canvas().GetPixel(plot.left + 5, plot.top + 5), tool.Canvas().ButtonFace());
  const auto counts = tool.TextsOnRow(plot.top + 12);
  ASSERT_FALSE(counts.empty());
  EXPECT_EQ(counts.back(), "3");
  EXPECT_EQ(tool.window.ProgressPos(ids::kProgress), 0);
}

TEST(SelectMode, EndsTheFollowingOfARunThatIsAlreadyOver) {
  // Calls of 3 ms: the two-step run of 1 ms steps is over by the status read
  // after Start, so the run is followed with the unit Ready and the mode
  // buttons can be clicked before a tick has noticed the end.
  ToolHarness tool("42001:mode=1,steptime=1");
  tool.ConnectTo(42001);
  tool.LoadSteps({-4, 3.5});
  tool.Click(ids::kWrite);
  tool.Click(ids::kCancelProgram);  // leaves 0.0000 as the voltage
  tool.sim.SetCallTimeUs(3000);
  tool.Click(ids::kStart);
  // These three conditions are the whole point of the setup: the run is still followed, the unit
  // is already Ready, and its output rests at the last step, 3.5 V. Without them the mode click
  // below would test nothing special.
  ASSERT_TRUE(tool.State().pollingActive);
  ASSERT_EQ(tool.State().deviceStatus, 1);
  ASSERT_EQ(tool.sim.OutputVoltage(42001), 3.5);

  tool.Click(ids::kModeDirect);
  EXPECT_FALSE(tool.State().pollingActive);
  EXPECT_FALSE(tool.window.IsTimerRunning(ids::kMonitorTimer));
  // The tool does not know the unit's voltage: it shows none, not the 0.0000
  // of the cancel.
  const Rect direct = tool.Geometry().directReadoutRect;
  EXPECT_EQ(tool.Canvas().ShownIn(direct), std::vector<std::string>{});
  // -100.0 is the state's mark for no known voltage, and the readout is blank for it.
  EXPECT_EQ(tool.State().currentVoltage, -100.0);

  // A direct output is then kept and shown, however much time passes.
  tool.Type(ids::kVoltageEntry, "1.5");
  tool.Click(ids::kOutput);
  tool.Calls();
  // With the timer stopped, the passing time must bring no device call, and so nothing that could
  // replace the 1.5 V just set.
  tool.Elapse(300);
  EXPECT_TRUE(tool.Calls().empty());
  EXPECT_EQ(tool.State().currentVoltage, 1.5);
  EXPECT_EQ(tool.Canvas().ShownIn(direct), std::vector<std::string>{"1.5000"});
  EXPECT_TRUE(tool.window.messages.empty());
}

// 0 and 65537 lie just outside the accepted range of 1 to 65536. 4294967295 is the largest
// unsigned 32-bit value and would turn into -1 if squeezed into a signed one.
TEST(SetStepTime, RefusedEntriesMakeNoCallAndKeepTheConnection) {
  for (const char* text : {"0", "65537", "1.5", "", "-1", "4294967295"}) {
    SCOPED_TRACE(text);
    ToolHarness tool(kProgramUnit);
    tool.ConnectTo(42001);
    tool.Type(ids::kStepTimeEntry, text);
    tool.Click(ids::kSetStepTime);
    ASSERT_EQ(tool.window.messages.size(), 1u);
    EXPECT_EQ(tool.window.messages[0].text, "Step time Error!");
    EXPECT_TRUE(tool.Calls().empty());
    EXPECT_TRUE(tool.State().connected);
    // Still the unit's own 100 ms, read when connecting.
    EXPECT_EQ(tool.window.ControlText(ids::kStepTimeDisplay), "100 mS");
    EXPECT_EQ(tool.window.FocusedControl(), ids::kSetStepTime);
  }
}

// Both ends of the range go through. 65536 is one more than 16 bits can hold, so a narrower type
// anywhere on the way would show up as 0.
TEST(SetStepTime, SendsTheLimitsAndShowsThem) {
  for (const char* text : {"65536", "1"}) {
    SCOPED_TRACE(text);
    ToolHarness tool(kProgramUnit);
    tool.ConnectTo(42001);
    tool.Type(ids::kStepTimeEntry, text);
    tool.Click(ids::kSetStepTime);
    EXPECT_TRUE(tool.window.messages.empty());
    EXPECT_EQ(tool.CallNames(), (std::vector<std::string>{"QMX42R_SetStepTime", "QMX42R_GetStatus"}));
    EXPECT_EQ(std::to_string(tool.sim.State(42001).stepTimeMs), text);
    EXPECT_EQ(tool.window.ControlText(ids::kStepTimeDisplay), std::string(text) + " mS");
  }
}

// std::nullopt plays the dialog closed without a choice. The state, the repaint count and the
// enabled button must be as before, and the wait cursor depth must be back at 0.
TEST(FileSelect, CancellingChangesNothing) {
  ToolHarness tool(kProgramUnit);
  tool.ConnectTo(42001);
  const int invalidations = tool.window.invalidations;
  tool.SelectFile(std::nullopt);
  EXPECT_TRUE(tool.window.messages.empty());
  EXPECT_FALSE(tool.State().dataLoaded);
  // True although nothing was written: the flag turns false only once a file has been loaded.
  EXPECT_TRUE(tool.State().memoryWritten);
  EXPECT_EQ(tool.window.invalidations, invalidations);
  EXPECT_EQ(tool.window.FocusedControl(), ids::kFileSelect);
  EXPECT_TRUE(tool.window.IsControlEnabled(ids::kFileSelect));
  EXPECT_EQ(tool.window.waitCursorDepth, 0);
  ASSERT_EQ(tool.window.fileDialogs.size(), 1u);
  ASSERT_EQ(tool.window.fileDialogs[0].size(), 2u);
  // The label contains half-width katakana, so an edit with the full-width forms would fail here.
  EXPECT_EQ(tool.window.fileDialogs[0][0].label, "CSVﾌｧｲﾙ (*.csv; *.txt)");
}

TEST(FileSelect, AGoodFileIsLoadedAndDrawn) {
  ToolHarness tool(kProgramUnit);
  tool.ConnectTo(42001);
  tool.Click(ids::kModePcStart);
  // Locked by hand, as after a write, so that the later check proves that loading unlocks the
  // path.
  tool.window.SetReadOnly(ids::kFilePath, true);
  const std::string path = tool.MakeFile("1.5\r\n-12\r\n12\r\n0\r\n");
  tool.SelectFile(path);
  const ToolState& s = tool.State();
  EXPECT_TRUE(tool.window.messages.empty());
  EXPECT_TRUE(s.dataLoaded);
  EXPECT_FALSE(s.memoryWritten);
  EXPECT_EQ(s.stepCount, 4);
  EXPECT_EQ(tool.window.ControlText(ids::kFilePath), path);
  EXPECT_FALSE(tool.window.IsReadOnly(ids::kFilePath));
  EXPECT_EQ(tool.window.ProgressPos(ids::kProgress), 0);
  EXPECT_EQ(tool.window.FocusedControl(), ids::kFileSelect);
  // The graph shows the file: white plot, blue trace, clip markers of the
  // -12 V and +12 V steps on the bottom and top rows.
  const Rect plot = tool.Geometry().plotRect;
  EXPECT_EQ(tool.Canvas().GetPixel(plot.right - 1, plot.top + 5), (Color{255, 255, 255}));
  const int x0 = tool.dlg->Geometry().plotRect.left;
  const Color blue{0, 0, 255};
  EXPECT_EQ(tool.Canvas().GetPixel(x0, VoltageToRow(plot, 1.5)), blue);
  // Steps count from 0, so of the four values index 1 is the -12 V step and index 2 the +12 V
  // step. The samples are taken one pixel to the right of where each step begins.
  const int xLow = StepToX(plot, 4, 1);
  const int xHigh = StepToX(plot, 4, 2);
  EXPECT_EQ(tool.Canvas().GetPixel(xLow + 1, plot.bottom), (Color{255, 255, 0}));
  EXPECT_EQ(tool.Canvas().GetPixel(xHigh + 1, plot.top), (Color{255, 255, 0}));
  // The badge was redrawn for the unit's status (No data: it holds nothing yet).
  const Rect badge = tool.Geometry().badgeRect;
  EXPECT_EQ(tool.Canvas().GetPixel(badge.left + 3, badge.top + 3), (Color{0, 191, 255}));
  // Write is now possible, Start waits for it.
  EXPECT_TRUE(tool.window.IsControlEnabled(ids::kWrite));
  // The unit is in mode 1, where a loaded file must be written before it can be started.
  EXPECT_FALSE(tool.window.IsControlEnabled(ids::kStart));
}

// The first line of the bad file is valid, yet nothing of it may be taken over: the file is
// accepted or refused as a whole.
TEST(FileSelect, AnInvalidFileShowsItsMessageAndKeepsTheSequence) {
  ToolHarness tool(kProgramUnit);
  tool.ConnectTo(42001);
  tool.Click(ids::kModePcStart);
  tool.LoadSteps({1, 2, 3});
  const std::string goodPath = tool.window.ControlText(ids::kFilePath);
  // Writing first sets the written flag and locks the path, so the checks at the end can tell that
  // the failed load touched neither.
  tool.Click(ids::kWrite);
  tool.SelectFile(tool.MakeFile("1\r\n1.2.3\r\n"));
  ASSERT_EQ(tool.window.messages.size(), 1u);
  EXPECT_EQ(tool.window.messages[0].text, "無効なデータが含まれています。\n\n読み込みを中止しました。");
  EXPECT_EQ(tool.State().stepCount, 3);
  EXPECT_EQ(tool.State().stepData[2], 3.0);
  EXPECT_TRUE(tool.State().memoryWritten);
  EXPECT_EQ(tool.window.ControlText(ids::kFilePath), goodPath);
  EXPECT_TRUE(tool.window.IsReadOnly(ids::kFilePath));
}

// Unlike a bad value, too many values do not reject the file: the warning appears and the sequence
// is loaded up to the limit.
TEST(FileSelect, MoreValuesThanTheUnitHoldsWarnsAndLoadsTheFirst) {
  ToolHarness tool(kProgramUnit);
  tool.ConnectTo(42001);
  tool.Click(ids::kModePcStart);
  std::string text;
  // Five lines too many, 16389 in all; i % 7 keeps the values between 0 and 6 V.
  for (int i = 0; i < limits::kMaxSteps + 5; ++i) text += std::to_string(i % 7) + "\n";
  tool.SelectFile(tool.MakeFile(text));
  ASSERT_EQ(tool.window.messages.size(), 1u);
  EXPECT_EQ(tool.window.messages[0].text,
            "処理可能な最大データ数を超えています。\n\nすべてのデータを読み込むことができませんでした。");
  EXPECT_EQ(tool.State().stepCount, limits::kMaxSteps);
  EXPECT_TRUE(tool.State().dataLoaded);
  const auto counts = tool.TextsOnRow(tool.Geometry().plotRect.top + 12);
  ASSERT_FALSE(counts.empty());
  // The drawn count is the number of steps kept, not the number of lines in the file.
  EXPECT_EQ(counts.back(), "16384");
}

TEST(Write, StoresTheSequenceAndLocksThePathUntilTheNextLoad) {
  ToolHarness tool(kProgramUnit);
  tool.ConnectTo(42001);
  tool.Click(ids::kModePcStart);
  tool.LoadSteps({0.1, -2.5, 10});
  tool.Calls();
  tool.Click(ids::kWrite);
  // The whole sequence goes out in one call, followed by the status read that finds the unit
  // Ready.
  EXPECT_EQ(tool.Calls(), (std::vector<std::string>{
                              "QMX42R_WriteStepMemory handle=1 volts=0.1,-2.5,10 count=3 -> 0",
                              "QMX42R_GetStatus handle=1 -> 0 status=1 detail=0"}));
  EXPECT_TRUE(tool.State().memoryWritten);
  EXPECT_TRUE(tool.window.IsReadOnly(ids::kFilePath));
  EXPECT_TRUE(tool.window.IsControlEnabled(ids::kStart));
  EXPECT_EQ(tool.window.FocusedControl(), ids::kWrite);

  // A new load undoes what the write did: the flag falls, the path unlocks and Start is off again
  // until the next write.
  tool.LoadSteps({1, 2});
  EXPECT_FALSE(tool.State().memoryWritten);
  EXPECT_FALSE(tool.window.IsReadOnly(ids::kFilePath));
  EXPECT_FALSE(tool.window.IsControlEnabled(ids::kStart));
}

// The second unit already holds ten steps, so connecting to it sets stepCount to 10 while the
// loaded file still has three. A write that trusted stepCount would send seven values that are not
// in the file; afterwards the count must be 3 again.
TEST(Write, SendsTheFilesSequenceAfterAConnectionReadTheUnitsCount) {
  ToolHarness tool("42001:mode=1,steptime=100;42002:mode=1,steptime=100,steps=5|5|5|5|5|5|5|5|5|5");
  tool.ConnectTo(42001);
  tool.LoadSteps({1, 2, 3});
  tool.Click(ids::kDisconnect);
  tool.ConnectTo(42002);
  EXPECT_EQ(tool.State().stepCount, 10);  // the unit's own count
  tool.Click(ids::kWrite);
  EXPECT_TRUE(tool.window.messages.empty());
  EXPECT_EQ(tool.sim.StepMemory(42002), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(tool.State().stepCount, 3);
}

// Checks the limit inside WriteStepData itself, with a table in which only the write entry is
// filled in by the test.
TEST(Write, NeverHandsTheLibraryMoreStepsThanItHolds) {
  ToolState state;
  test::ScriptedWindow window(DialogTemplate{});
  bool called = false;
  EntryPointTable api;
  // The table entry is a plain function pointer, so the lambda can't capture `called` and reaches
  // it through this static pointer. The pointer is set on a separate line because a static
  // initializer runs only once, while `called` is a new local on each run.
  static bool* calledFlag = nullptr;
  calledFlag = &called;
  api.WriteStepMemory = [](std::uint8_t, const double*, std::int32_t) QMX42R_CALL -> std::int32_t {
    *calledFlag = true;
    return 0;
  };
  DeviceOperations device(state, api, window);
  state.connected = true;
  state.stepCount = limits::kMaxSteps + 1;  // a count read from a unit
  std::string message;
  EXPECT_FALSE(device.WriteStepData(message));
  EXPECT_EQ(message, DeviceOperations::kTooManyStepsError);
  EXPECT_FALSE(called);
  // A count refused by the tool keeps the connection, whereas a call refused by the unit drops it.
  EXPECT_TRUE(state.connected);
}

// The unit starts with two stored steps, so Start is available in each mode before any file is
// loaded. Loading without writing then turns it off for the first two rows but not for the step
// trigger, and the write makes it available in all three.
TEST(Start, IsEnabledByTheRulesOfEachMode) {
  // Modes 1-3 need the written sequence, 4-5 only a Ready unit.
  const struct {
    int modeButton;
    bool startAfterLoad;
  } rows[] = {{ids::kModePcStart, false}, {ids::kModeTriggerFalling, false}, {ids::kModeStepRising, true}};
  for (const auto& row : rows) {
    ToolHarness tool("42001:mode=0,steptime=100,steps=1|2");
    tool.ConnectTo(42001);
    tool.Click(row.modeButton);
    EXPECT_TRUE(tool.window.IsControlEnabled(ids::kStart));
    tool.LoadSteps({1, 2, 3});
    EXPECT_EQ(tool.window.IsControlEnabled(ids::kStart), row.startAfterLoad);
    tool.Click(ids::kWrite);
    EXPECT_TRUE(tool.window.IsControlEnabled(ids::kStart));
  }
}

}  // namespace
}  // namespace qmx
