// The run monitor's tick against a unit whose answers the test sets freely,
// for states the simulated units never reach (No data while monitored, a
// sequence of no steps, counters beyond any sequence).
#include <gtest/gtest.h>

#include <climits>

#include "commands/run_monitor.h"
#include "core/control_ids.h"
#include "display/graph_renderer.h"
#include "display/main_dialog_template.h"
#include "display/window_graph_geometry.h"
#include "tests/support/scripted_window.h"

namespace qmx {
namespace {

// Answers and call counts of the fake unit. They are static because the entry points are plain
// function pointers: the lambdas below can capture nothing and reach their data only this way.
struct FakeUnit {
  static inline std::uint8_t status = 3;
  static inline std::int32_t counter = 0;
  static inline int statusReads = 0;
  static inline int counterReads = 0;
};

EntryPointTable FakeTable() {
  EntryPointTable api;
  api.GetStatus = [](std::uint8_t, std::uint8_t* status, std::uint8_t* detail) QMX42R_CALL -> std::int32_t {
    ++FakeUnit::statusReads;
    *status = FakeUnit::status;
    *detail = 0;
    return 0;
  };
  api.ReadStepCounter = [](std::uint8_t, std::int32_t* counter) QMX42R_CALL -> std::int32_t {
    ++FakeUnit::counterReads;
    *counter = FakeUnit::counter;
    return 0;
  };
  api.Close = [](std::uint8_t) QMX42R_CALL -> std::int32_t { return 0; };
  return api;
}

class Tick : public ::testing::Test {
 protected:
  // The statics outlive each fixture, so they are reset first; otherwise the counts of one test
  // would carry over into the next. Monitoring starts last, once the geometry, the surface and a
  // connected, running state are in place.
  Tick() {
    FakeUnit::status = 3;
    FakeUnit::counter = 0;
    FakeUnit::statusReads = FakeUnit::counterReads = 0;
    geometry = ReadGraphGeometry(window);
    client = window.ClientRect();
    ctx.surface = &window.CreateSurface(client.Width(), client.Height());
    state.connected = true;
    state.outputMode = 1;
    state.deviceStatus = 3;
    monitor.StartMonitoring();
  }

  // Members are built in the order written, and later ones are handed earlier ones, so keep the
  // order. The geometry and client rectangle get their real values only in the constructor's body.
  test::ScriptedWindow window{MainDialogTemplate()};
  ToolState state;
  EntryPointTable api = FakeTable();
  DeviceOperations device{state, api, window};
  GraphGeometry geometry{};
  WaveformColumns columns;
  GraphFonts fonts = CreateGraphFonts();
  Rect client{};
  GraphRenderer renderer{geometry, columns, fonts, state, client};
  CommandContext ctx{window, state, device, geometry, columns, renderer};
  RunMonitor monitor{ctx};
};

// Status 0 is No data. It does not count as the end of the run, and each tick still reads both the
// status and the counter.
TEST_F(Tick, NoDataKeepsPolling) {
  FakeUnit::status = 0;
  monitor.OnTimer(ids::kMonitorTimer);
  monitor.OnTimer(ids::kMonitorTimer);
  EXPECT_TRUE(state.pollingActive);
  EXPECT_TRUE(window.IsTimerRunning(ids::kMonitorTimer));
  EXPECT_EQ(FakeUnit::statusReads, 2);
  EXPECT_EQ(FakeUnit::counterReads, 2);
}

TEST_F(Tick, ProgressIsComputedSafelyAndKeptInRange) {
  // The state carries over from row to row, so a value the tick failed to set would show as the
  // previous row's. Results are rounded down and limited to 0..100: 16383 of 16384 gives 99, 7 of
  // 3 would be 233 and gives 100, -4 gives 0.
  const struct {
    std::int32_t stepCount;
    std::int32_t counter;
    int progress;
  } rows[] = {
      {8, 3, 37},          {8, 8, 100},       {8, 0, 0},
      {0, 5, 0},           // no steps: no division, no progress
      {1, INT32_MAX, 100}, // counter x 100 would overflow 32 bits
      {16384, 16383, 99},  {8, -4, 0},        {3, 7, 100},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.stepCount) + " steps, counter " + std::to_string(row.counter));
    state.stepCount = row.stepCount;
    FakeUnit::counter = row.counter;
    monitor.OnTimer(ids::kMonitorTimer);
    EXPECT_EQ(window.ProgressPos(ids::kProgress), row.progress);
    EXPECT_EQ(state.progressPercent, row.progress);
  }
}

TEST_F(Tick, CountersOutsideTheLoadedStepsLeaveTheReadoutAsItWas) {
  state.dataLoaded = true;
  state.loadedStepCount = 4;
  state.stepCount = 4;
  state.stepData[0] = 1.25;
  // Only the first and last loaded steps get a value, so an index off by one would miss them.
  state.stepData[3] = -3.5;
  // Just 1 to 4 are valid here. INT32_MIN calls for the range check to come before the subtraction
  // of 1, which would overflow.
  for (std::int32_t counter : {1, 4, 0, -1, 5, 16384, 16385, INT32_MAX, INT32_MIN}) {
    SCOPED_TRACE(counter);
    FakeUnit::counter = counter;
    // Read anew for each counter, because 1 and 4 change it. After counter 4 the remaining ones
    // must all leave -3.5 in place.
    const double before = state.currentVoltage;
    window.Surf()->ClearTexts();
    monitor.OnTimer(ids::kMonitorTimer);
    const auto texts = window.Surf()->TextsAtRow(geometry.runReadoutRect.bottom);
    if (counter == 1 || counter == 4) {
      EXPECT_EQ(state.currentVoltage, counter == 1 ? 1.25 : -3.5);
      ASSERT_EQ(texts.size(), 1u);
      EXPECT_EQ(texts[0].x, renderer.StepToX(static_cast<std::uint32_t>(counter - 1)));
    } else {
      EXPECT_EQ(state.currentVoltage, before);
      EXPECT_TRUE(texts.empty());
    }
  }
}

TEST_F(Tick, OnlyTimerOneIsTheMonitors) {
  monitor.OnTimer(7);
  // Zero also shows that starting to monitor reads no status by itself; the first read belongs to
  // the first tick.
  EXPECT_EQ(FakeUnit::statusReads, 0);
  EXPECT_TRUE(state.pollingActive);
}

}  // namespace
}  // namespace qmx
