/*
 * Runs the tool's search, connect, disconnect and close commands against simulated units and
 * checks the library calls, the window's controls and the drawn graph that result. Each test
 * builds its own ToolHarness from a text that lists the units, separated by semicolons, with the
 * state they start in. Commands then go in as clicks, and the results are read back from the
 * window, the tool's state and the simulation. The call log is emptied by reading it, so a test
 * reads it once to drop the setup calls before the command it is about.
 */
#include <gtest/gtest.h>

#include "core/control_ids.h"
#include "display/graph_geometry.h"
#include "tests/support/tool_harness.h"

namespace qmx {
namespace {

using test::ToolHarness;

// Copies the entries in index order, so one comparison checks their number, order and text
// together. An empty list gives an empty vector.
std::vector<std::string> ListOf(const test::ScriptedWindow& w) {
  std::vector<std::string> out;
  for (int i = 0; i < w.ListCount(ids::kSerialList); ++i) out.push_back(w.ListEntry(ids::kSerialList, i));
  return out;
}

TEST(Search, ListsTheUnitsInIndexOrderAndSelectsTheLast) {
  ToolHarness tool("42001;42002;42003");
  tool.Click(ids::kSearch);
  EXPECT_EQ(ListOf(tool.window), (std::vector<std::string>{"42001", "42002", "42003"}));
  EXPECT_EQ(tool.window.ListSelection(ids::kSerialList), 2);
  EXPECT_TRUE(tool.window.messages.empty());
  EXPECT_EQ(tool.window.FocusedControl(), ids::kSearch);
  EXPECT_EQ(tool.window.waitCursorUses, 1);
  // Depth 0 after one use means that the wait cursor was also taken down again.
  EXPECT_EQ(tool.window.waitCursorDepth, 0);

  // A second search starts from an empty list.
  tool.Click(ids::kSearch);
  // Appending to the old entries would give 6 here.
  EXPECT_EQ(ListOf(tool.window).size(), 3u);
}

TEST(Search, WithoutUnitsIsSilentAndLeavesTheListEmpty) {
  ToolHarness tool("");
  tool.Click(ids::kSearch);
  EXPECT_TRUE(ListOf(tool.window).empty());
  EXPECT_EQ(tool.window.ListSelection(ids::kSerialList), -1);
  EXPECT_TRUE(tool.window.messages.empty());
}

TEST(Search, AFailingSerialReadKeepsTheEntriesFoundAndSelectsNothing) {
  ToolHarness tool("42001;42002;42003");
  // The second serial read fails with code 5: 42001 is already listed by then, 42002 is not, and
  // 42003 shows that the search stops there instead of skipping one unit.
  tool.sim.InjectFault("QMX42R_GetSerialNumber", 5, 2);
  tool.Click(ids::kSearch);
  ASSERT_EQ(tool.window.messages.size(), 1u);
  EXPECT_EQ(tool.window.messages[0].text, "通信エラーが発生しました");
  EXPECT_EQ(tool.window.messages[0].caption, "QMX42R Tool v1.0");
  EXPECT_EQ(tool.window.messages[0].icon, MessageIcon::kNone);
  EXPECT_EQ(ListOf(tool.window), (std::vector<std::string>{"42001"}));
  // The last entry is selected only after a complete search, so after a failed one no unit is
  // preselected for Connect.
  EXPECT_EQ(tool.window.ListSelection(ids::kSerialList), -1);
  EXPECT_FALSE(tool.State().connected);
  // Still disconnected: searching and connecting stay possible.
  EXPECT_TRUE(tool.window.IsControlEnabled(ids::kSearch));
  EXPECT_TRUE(tool.window.IsControlEnabled(ids::kConnect));
}

TEST(Search, AFailingCountReadShowsItsMessage) {
  ToolHarness tool("42001");
  // Code 4 on the first call; it leads to a different message from code 5 above.
  tool.sim.InjectFault("QMX42R_GetNumberOfDevices", 4, 1);
  tool.Click(ids::kSearch);
  ASSERT_EQ(tool.window.messages.size(), 1u);
  EXPECT_EQ(tool.window.messages[0].text, "その他のエラーが発生しました");
  EXPECT_TRUE(ListOf(tool.window).empty());
}

TEST(Connect, WithoutSelectionTheLibraryChoosesTheUnit) {
  ToolHarness tool("42001;42002");
  tool.Click(ids::kConnect);
  const auto calls = tool.Calls();
  ASSERT_FALSE(calls.empty());
  // rfind from position 0 tests for a prefix, so the rest of the log line is left open. No search
  // ran, so the list has no selection and the plain open is used, not the one by serial number.
  EXPECT_EQ(calls[0].rfind("QMX42R_Open -> 0", 0), 0u) << calls[0];
  EXPECT_TRUE(tool.State().connected);
}

TEST(Connect, OpensTheSelectedSerial) {
  ToolHarness tool("42001;42002;42003");
  tool.Click(ids::kSearch);
  // The search itself selects index 2. Moving to index 1 shows that the current selection decides
  // which unit is opened.
  tool.window.SetListSelection(ids::kSerialList, 1);
  // Drops the calls of the search; otherwise calls[0] would not be the open.
  tool.Calls();
  tool.Click(ids::kConnect);
  const auto calls = tool.Calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls[0].rfind("QMX42R_OpenBySerialNumber serial=42002 -> 0", 0), 0u) << calls[0];
  EXPECT_EQ(tool.window.FocusedControl(), ids::kConnect);
  EXPECT_TRUE(tool.window.IsControlEnabled(ids::kDisconnect));
  EXPECT_FALSE(tool.window.IsControlEnabled(ids::kConnect));
  EXPECT_FALSE(tool.window.IsControlEnabled(ids::kSearch));
}

TEST(Connect, ReadsWhatTheUnitHoldsByItsStatus) {
  // Status 0 is a unit without steps, 1 holds steps, 2 waits and 3 runs. The step count is read
  // from 1 upwards, monitoring starts from 2 upwards.
  const struct {
    const char* units;
    std::int32_t status;
    bool stepCountRead;
    bool monitoring;
  } rows[] = {
      {"42001:mode=1", 0, false, false},
      {"42001:mode=1,steptime=10,steps=1|2|3", 1, true, false},
      {"42001:mode=2,steptime=10,steps=1|2|3,state=waiting,trigger=0", 2, true, true},
      {"42001:mode=1,steptime=10,steps=1|2|3,state=running,step=2", 3, true, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.units);
    ToolHarness tool(row.units);
    tool.Click(ids::kSearch);
    tool.Calls();
    tool.Click(ids::kConnect);
    const auto names = tool.CallNames();
    std::vector<std::string> expected = {"QMX42R_OpenBySerialNumber", "QMX42R_GetStatus", "QMX42R_GetOutputMode",
                                         "QMX42R_GetStepTime"};
    if (row.stepCountRead) expected.push_back("QMX42R_GetStepCount");
    // The whole list is compared, so an extra call or another order fails too.
    EXPECT_EQ(names, expected);
    const ToolState& s = tool.State();
    EXPECT_EQ(s.deviceStatus, row.status);
    EXPECT_EQ(s.stepCount, row.stepCountRead ? 3 : 0);
    EXPECT_EQ(s.pollingActive, row.monitoring);
    EXPECT_EQ(tool.window.IsTimerRunning(ids::kMonitorTimer), row.monitoring);
    if (row.monitoring) {
      EXPECT_EQ(tool.window.PeriodOf(ids::kMonitorTimer), 100);
    }
    // Holds for the unit already running at step 2 as well: connecting alone does not move the
    // bar.
    EXPECT_EQ(tool.window.ProgressPos(ids::kProgress), 0);
    EXPECT_EQ(tool.window.ControlText(ids::kStepTimeDisplay), row.status == 0 ? "100 mS" : "10 mS");
    // The graph of the unit's own sequence: step scale and count drawn.
    const Rect plot = tool.Geometry().plotRect;
    const auto counts = tool.TextsOnRow(plot.top + 12);
    // Compares two booleans, so the row with status 0 also proves that no count of 3 is drawn. The
    // empty check protects back().
    EXPECT_EQ(!counts.empty() && counts.back() == "3", row.stepCountRead);
  }
}

TEST(Connect, WhileAFileIsLoadedTakesTheUnitsCountButKeepsTheGraph) {
  // The file's three steps are loaded; the unit found next is Waiting with
  // five steps of its own.
  ToolHarness tool("42001:mode=1,steptime=100;42002:mode=2,steptime=10,steps=5|5|5|5|5,state=waiting,trigger=0");
  tool.ConnectTo(42001);
  tool.LoadSteps({1.5, -2.5, 4});
  tool.Click(ids::kDisconnect);
  const Rect plot = tool.Geometry().plotRect;
  const auto plotPixels = [&tool, &plot] {
    std::vector<Color> pixels;
    for (int y = plot.top; y <= plot.bottom; ++y) {
      for (int x = plot.left; x <= plot.right; ++x) pixels.push_back(tool.Canvas().GetPixel(x, y));
    }
    return pixels;
  };
  const std::vector<Color> before = plotPixels();
  // A box 18 wide and 12 high at the plot's top right corner, where the step count is drawn.
  const Rect summary{plot.right, plot.top, plot.right + 18, plot.top + 12};
  ASSERT_EQ(tool.Canvas().ShownIn(summary), std::vector<std::string>{"3"});

  tool.ConnectTo(42002);
  EXPECT_EQ(tool.State().deviceStatus, 2);
  EXPECT_EQ(tool.State().stepCount, 5);  // the unit's count...
  EXPECT_TRUE(tool.State().pollingActive);
  // ...but the graph still shows the file: the same waveform, pixel for
  // pixel, on the white plot of a loaded file, and its own step count.
  EXPECT_TRUE(plotPixels() == before) << "the plot changed";
  // The file's first step, 1.5, lies on the left edge and its last, 4, on the right edge.
  EXPECT_EQ(tool.Canvas().GetPixel(plot.left, VoltageToRow(plot, 1.5)), (Color{0, 0, 255}));
  EXPECT_EQ(tool.Canvas().GetPixel(plot.right, VoltageToRow(plot, 4)), (Color{0, 0, 255}));
  EXPECT_EQ(tool.Canvas().ShownIn(summary), std::vector<std::string>{"3"});
  // One period of the monitor timer, which runs because the unit is waiting.
  tool.Elapse(100);
  EXPECT_TRUE(plotPixels() == before) << "a tick redrew the plot";
}

TEST(Connect, AModeTheToolDoesNotKnowLeavesOnlyDisconnectAndTheModeButtons) {
  ToolHarness tool("42001:mode=7");
  tool.ConnectTo(42001);
  EXPECT_EQ(tool.State().outputMode, 7);
  for (int mode = 0; mode < ids::kModeButtonCount; ++mode) {
    // Mode 7 is kept in the state as read, and no button stands in for it. The buttons stay
    // enabled, so a known mode can still be chosen.
    EXPECT_FALSE(tool.window.IsChecked(ids::ModeButton(mode)));
    EXPECT_TRUE(tool.window.IsControlEnabled(ids::ModeButton(mode)));
  }
  EXPECT_TRUE(tool.window.IsControlEnabled(ids::kDisconnect));
  for (int id : {ids::kVoltageEntry, ids::kOutput, ids::kCancelDirect, ids::kFileSelect, ids::kFilePath,
                 ids::kStepTimeEntry, ids::kStepTimeDisplay, ids::kSetStepTime, ids::kWrite, ids::kStart,
                 ids::kCancelProgram, ids::kSearch, ids::kConnect, ids::kSerialList}) {
    EXPECT_FALSE(tool.window.IsControlEnabled(id)) << id;
  }
}

TEST(Disconnect, StopsMonitoringAndClosesTheUnit) {
  ToolHarness tool("42001:mode=1,steptime=10,steps=1|2|3,state=running");
  tool.ConnectTo(42001);
  ASSERT_TRUE(tool.State().pollingActive);
  tool.Click(ids::kDisconnect);
  // Close is the only call: disconnecting sends no cancel first.
  EXPECT_EQ(tool.CallNames(), (std::vector<std::string>{"QMX42R_Close"}));
  EXPECT_FALSE(tool.State().connected);
  EXPECT_FALSE(tool.State().pollingActive);
  EXPECT_FALSE(tool.window.IsTimerRunning(ids::kMonitorTimer));
  // -1 stands for no unit, as distinct from 0, a connected unit without steps.
  EXPECT_EQ(tool.State().deviceStatus, -1);
  EXPECT_EQ(tool.window.FocusedControl(), ids::kDisconnect);
  EXPECT_TRUE(tool.window.messages.empty());
  EXPECT_TRUE(tool.window.IsControlEnabled(ids::kConnect));
  EXPECT_EQ(tool.sim.State(42001).status, 3);  // the run itself goes on: nothing was cancelled
}

TEST(Close, WhileConnectedClosesTheUnitWithoutAMessage) {
  // A running unit starts monitoring on connect, so the timer check below shows that closing
  // stopped it.
  ToolHarness tool("42001:mode=1,steptime=10,steps=1|2|3,state=running");
  tool.ConnectTo(42001);
  tool.Close();
  EXPECT_EQ(tool.CallNames(), (std::vector<std::string>{"QMX42R_Close"}));
  EXPECT_TRUE(tool.window.messages.empty());
  EXPECT_FALSE(tool.window.IsTimerRunning(ids::kMonitorTimer));
}

TEST(Close, WhileDisconnectedMakesNoDeviceCall) {
  ToolHarness tool("42001");
  tool.Click(ids::kSearch);
  // Drops the calls of the search, which would otherwise count as calls made by closing.
  tool.Calls();
  tool.Close();
  EXPECT_TRUE(tool.Calls().empty());
}

}  // namespace
}  // namespace qmx
