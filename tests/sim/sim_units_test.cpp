// The simulated units as the tool sees them: every call goes through the
// tool's own binding of the device library, and the units are driven and
// inspected through the control functions of the same library instance.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/tool_state.h"
#include "device/device_library.h"
#include "device/entry_points.h"
#include "platform/library_loader.h"
#include "tests/support/sim_control.h"

namespace qmx {
namespace {

using test::SimControl;

constexpr std::int32_t kNoData = 0, kReady = 1, kWaiting = 2, kRunning = 3;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

class SimUnits : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim_.Loaded());
    ASSERT_TRUE(library_.LoadDeviceLibrary());
    sim_.UseManualClock(true);
  }
  void TearDown() override {
    sim_.Reset();
    library_.FreeDeviceLibrary();
  }

  // Configures the units and opens the one with that serial number.
  std::uint8_t ConfigureAndOpen(const std::string& units, std::int32_t serial) {
    EXPECT_TRUE(sim_.Configure(units)) << units;
    std::uint8_t handle = 0;
    EXPECT_EQ(api_.OpenBySerialNumber(serial, &handle), 0);
    return handle;
  }

  std::int32_t Status(std::uint8_t handle) {
    std::uint8_t status = 255, detail = 255;
    EXPECT_EQ(api_.GetStatus(handle, &status, &detail), 0);
    return status;
  }
  std::int32_t Counter(std::uint8_t handle) {
    std::int32_t counter = -1;
    EXPECT_EQ(api_.ReadStepCounter(handle, &counter), 0);
    return counter;
  }

  SimControl sim_{QMX42R_TEST_SIM_LIBRARY};
  ToolState state_;
  EntryPointTable api_;
  DeviceLibrary library_{state_.libraryModule, api_, QMX42R_TEST_SIM_LIBRARY};
};

// A PC-start run of 8 steps at 10 ms, observed at chosen instants.
TEST_F(SimUnits, PcStartRunStepsInRealTimeAndEndsReadyHoldingTheLastVoltage) {
  const std::uint8_t h = ConfigureAndOpen("42001:mode=1,steptime=10,steps=1|2|3|4|5|6|7|8", 42001);
  sim_.AdvanceMs(3);  // a start need not coincide with the clock's origin
  ASSERT_EQ(api_.Start(h), 0);
  const struct {
    std::int64_t atUs;  // since Start
    std::int32_t status, counter;
    double volts;
  } rows[] = {
      {0, kRunning, 1, 1.0},          {9'999, kRunning, 1, 1.0},     {10'000, kRunning, 2, 2.0},
      {35'000, kRunning, 4, 4.0},     {79'999, kRunning, 8, 8.0},    {80'000, kReady, 8, 8.0},
      {5'000'000, kReady, 8, 8.0},
  };
  std::int64_t now = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << "at " << row.atUs << " us");
    sim_.AdvanceUs(row.atUs - now);
    now = row.atUs;
    EXPECT_EQ(Status(h), row.status);
    EXPECT_EQ(Counter(h), row.counter);
    EXPECT_EQ(sim_.OutputVoltage(42001), row.volts);
  }
  // Ready again: the same sequence can be started once more.
  ASSERT_EQ(api_.Start(h), 0);
  EXPECT_EQ(Status(h), kRunning);
  EXPECT_EQ(Counter(h), 1);
}

// With a call time every call moves the clock on before it is answered, so
// a short run can be over by the time the status read after Start is made.
TEST_F(SimUnits, ACallTimeMovesTheClockOnAtEveryCall) {
  const std::uint8_t h = ConfigureAndOpen("42001:mode=1,steptime=1,steps=1|2|3", 42001);
  sim_.SetCallTimeUs(1'000);
  ASSERT_EQ(api_.Start(h), 0);        // starts 1 ms on
  EXPECT_EQ(Counter(h), 2);           // 2 ms
  EXPECT_EQ(Counter(h), 3);           // 3 ms
  EXPECT_EQ(Status(h), kReady);       // 4 ms: the run of 3 ms is over
  EXPECT_EQ(sim_.State(42001).counter, 3);  // control functions take no time
  EXPECT_EQ(Status(h), kReady);
  // A new configuration keeps it; a reset drops it.
  const std::uint8_t h2 = ConfigureAndOpen("42001:mode=1,steptime=2,steps=1|2", 42001);
  ASSERT_EQ(api_.Start(h2), 0);
  EXPECT_EQ(Counter(h2), 1);          // 1 ms after the start: still the first step
  sim_.Reset();
  sim_.UseManualClock(true);
  ASSERT_TRUE(sim_.Configure("42001:mode=1,steptime=2,steps=1|2"));
  std::uint8_t again = 0;
  ASSERT_EQ(api_.OpenBySerialNumber(42001, &again), 0);
  ASSERT_EQ(api_.Start(again), 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Counter(again), 1);
}

// Trigger start: the unit waits for an edge of its mode's polarity and runs
// as in PC start from that edge on; the other polarity is ignored.
TEST_F(SimUnits, TriggerStartWaitsForItsEdgeAndIgnoresTheOther) {
  for (const bool rising : {true, false}) {
    SCOPED_TRACE(rising ? "mode 2, rising edge" : "mode 3, falling edge");
    const std::string mode = rising ? "2" : "3";
    const std::uint8_t h = ConfigureAndOpen("42001:trigger=0,steptime=5,steps=-1|0.5|2,mode=" + mode, 42001);
    ASSERT_EQ(api_.Start(h), 0);
    EXPECT_EQ(Status(h), kWaiting);
    sim_.AdvanceMs(10'000);
    EXPECT_EQ(Status(h), kWaiting) << "no automatic edges with trigger=0";
    ASSERT_TRUE(sim_.SendEdge(42001, !rising));
    EXPECT_EQ(Status(h), kWaiting);
    EXPECT_EQ(Counter(h), 0);
    ASSERT_TRUE(sim_.SendEdge(42001, rising));
    EXPECT_EQ(Status(h), kRunning);
    EXPECT_EQ(Counter(h), 1);
    EXPECT_EQ(sim_.OutputVoltage(42001), -1.0);
    // Further edges do not disturb a run under way.
    ASSERT_TRUE(sim_.SendEdge(42001, rising));
    sim_.AdvanceMs(7);
    EXPECT_EQ(Counter(h), 2);
    sim_.AdvanceMs(8);
    EXPECT_EQ(Status(h), kReady);
    EXPECT_EQ(sim_.OutputVoltage(42001), 2.0);
  }
}

// Without any setting a unit sees one rising and one falling edge a second:
// rising half way through each second, falling at its end.
TEST_F(SimUnits, AutomaticEdgesStartTriggerRunsOutOfTheBox) {
  const struct {
    const char* mode;
    std::int64_t firstEdgeMs;
  } rows[] = {{"2", 500}, {"3", 1000}};
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << "mode " << row.mode);
    const std::uint8_t h = ConfigureAndOpen(std::string("42001:steptime=100,steps=1|2,mode=") + row.mode, 42001);
    sim_.AdvanceMs(row.firstEdgeMs - 50);
    ASSERT_EQ(api_.Start(h), 0);
    sim_.AdvanceMs(49);
    EXPECT_EQ(Status(h), kWaiting);
    sim_.AdvanceMs(1);
    EXPECT_EQ(Status(h), kRunning);
    EXPECT_EQ(Counter(h), 1);
    sim_.AdvanceMs(150);  // a long silence between calls is caught up at once
    EXPECT_EQ(Counter(h), 2);
    sim_.AdvanceMs(50);
    EXPECT_EQ(Status(h), kReady);
  }
}

// Step trigger: each edge of the polarity outputs the next step; the unit
// reports Running for a step time after the edge and Waiting after it.
TEST_F(SimUnits, StepTriggerOutputsOneStepPerEdge) {
  for (const bool rising : {true, false}) {
    SCOPED_TRACE(rising ? "mode 4" : "mode 5");
    const std::uint8_t h = ConfigureAndOpen(
        std::string("42001:trigger=0,steptime=10,output=0,steps=0.25|0.5|0.75,mode=") + (rising ? "4" : "5"), 42001);
    ASSERT_EQ(api_.Start(h), 0);
    const struct {
      const char* what;
      std::int64_t advanceMs;
      int edge;  // 0 none, 1 the mode's polarity, -1 the other
      std::int32_t status, counter;
      double volts;
    } rows[] = {
        {"after Start", 0, 0, kWaiting, 0, 0.0},
        {"wrong edge", 1, -1, kWaiting, 0, 0.0},
        {"first edge", 1, 1, kRunning, 1, 0.25},
        {"within its step time", 9, 0, kRunning, 1, 0.25},
        {"step time over", 1, 0, kWaiting, 1, 0.25},
        {"long wait", 5000, 0, kWaiting, 1, 0.25},
        {"second edge", 0, 1, kRunning, 2, 0.5},
        {"edge while a step is held", 4, 1, kRunning, 3, 0.75},
        {"edge while the last step is held", 4, 1, kRunning, 3, 0.75},
        {"last step's time over", 6, 0, kReady, 3, 0.75},
        {"edge when Ready", 1, 1, kReady, 3, 0.75},
    };
    for (const auto& row : rows) {
      SCOPED_TRACE(row.what);
      sim_.AdvanceMs(row.advanceMs);
      if (row.edge != 0) {
        ASSERT_TRUE(sim_.SendEdge(42001, row.edge > 0 ? rising : !rising));
      }
      EXPECT_EQ(Status(h), row.status);
      EXPECT_EQ(Counter(h), row.counter);
      EXPECT_EQ(sim_.OutputVoltage(42001), row.volts);
    }
  }
}

TEST_F(SimUnits, StepTriggerFollowsAutomaticEdges) {
  // Rising edges at 50, 150, 250 ms. With a step time of 100 ms each edge
  // falls exactly on the end of the step before: no edge may be lost there.
  const struct {
    const char* steptime;
    std::int64_t atMs;
    std::int32_t status, counter;
  } rows[] = {
      {"20", 49, kWaiting, 0},   {"20", 50, kRunning, 1},   {"20", 70, kWaiting, 1},  {"20", 160, kRunning, 2},
      {"20", 250, kRunning, 3},  {"20", 269, kRunning, 3},  {"20", 270, kReady, 3},   {"20", 2000, kReady, 3},
      {"100", 149, kRunning, 1}, {"100", 150, kRunning, 2}, {"100", 250, kRunning, 3}, {"100", 349, kRunning, 3},
      {"100", 350, kReady, 3},
  };
  std::string configured;
  std::uint8_t h = 0;
  std::int64_t now = 0;
  for (const auto& row : rows) {
    if (configured != row.steptime) {
      configured = row.steptime;
      h = ConfigureAndOpen(std::string("42001:mode=4,trigger=100,steps=1|2|3,steptime=") + row.steptime, 42001);
      ASSERT_EQ(api_.Start(h), 0);
      now = 0;
    }
    SCOPED_TRACE(testing::Message() << "step time " << row.steptime << " ms, at " << row.atMs << " ms");
    sim_.AdvanceMs(row.atMs - now);
    now = row.atMs;
    EXPECT_EQ(Status(h), row.status);
    EXPECT_EQ(Counter(h), row.counter);
  }
}

TEST_F(SimUnits, CancelFromEveryStateEndsTheRunAtZeroVolts) {
  const struct {
    const char* what;
    const char* units;
    std::int64_t waitMs;  // before Cancel
    std::int32_t statusBefore, statusAfter;
  } rows[] = {
      {"No data, direct output at 3 V", "42001:output=3", 0, kNoData, kNoData},
      {"Ready", "42001:mode=1,steps=1|2,output=-4", 0, kReady, kReady},
      {"Ready after a finished run", "42001:mode=1,steps=1|2,state=running,step=2", 1000, kReady, kReady},
      {"Waiting for its start", "42001:mode=3,steps=1|2,state=waiting,output=2", 0, kWaiting, kReady},
      {"Waiting between step edges", "42001:mode=5,steps=1|2|3,state=waiting,step=1", 0, kWaiting, kReady},
      {"Running", "42001:mode=1,steptime=1000,steps=1|2|3,state=running,step=2", 0, kRunning, kReady},
      {"Running on a step edge", "42001:mode=4,steps=5|6,state=running", 0, kRunning, kReady},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const std::uint8_t h = ConfigureAndOpen(row.units, 42001);
    sim_.AdvanceMs(row.waitMs);
    ASSERT_EQ(Status(h), row.statusBefore);
    ASSERT_EQ(api_.Cancel(h), 0);
    EXPECT_EQ(Status(h), row.statusAfter);
    EXPECT_EQ(Counter(h), 0);
    EXPECT_EQ(sim_.OutputVoltage(42001), 0.0);
    // The run is over for good: time and edges move nothing.
    sim_.AdvanceMs(5000);
    sim_.SendEdge(42001, true);
    sim_.SendEdge(42001, false);
    EXPECT_EQ(Status(h), row.statusAfter);
    EXPECT_EQ(Counter(h), 0);
    EXPECT_EQ(sim_.OutputVoltage(42001), 0.0);
  }
}

// Everything a refused call might have touched.
struct Snapshot {
  std::int32_t devices = -1;
  std::vector<SimControl::UnitState> states;
  std::vector<double> outputs;
  std::vector<std::vector<double>> memories;
  bool operator==(const Snapshot&) const = default;
};

TEST_F(SimUnits, EveryRefusalLeavesEveryUnitAsItWas) {
  using Call = std::function<std::int32_t(const EntryPointTable&, std::uint8_t)>;
  const double tooMany[1] = {0.0};  // never read: the count is refused first
  static const std::vector<double> kFullMemory(16385, 1.0);
  const struct {
    const char* what;
    const char* units;  // unit 42001 is opened; 42002 stays closed
    Call call;
    std::int32_t code;
  } rows[] = {
      {"serial index past the end", "42001;42002",
       [](auto& a, auto) { std::int32_t s = 7; return a.GetSerialNumber(2, &s); }, 1},
      {"negative serial index", "42001;42002",
       [](auto& a, auto) { std::int32_t s = 7; return a.GetSerialNumber(-1, &s); }, 1},
      {"a handle never opened", "42001;42002", [](auto& a, auto h) { return a.Start(static_cast<std::uint8_t>(h + 1)); }, 1},
      {"handle 0", "42001;42002", [](auto& a, auto) { return a.Cancel(0); }, 1},
      {"unknown serial", "42001;42002",
       [](auto& a, auto) { std::uint8_t h = 0; return a.OpenBySerialNumber(99, &h); }, 2},
      {"opened twice", "42001;42002",
       [](auto& a, auto) { std::uint8_t h = 0; return a.OpenBySerialNumber(42001, &h); }, 3},
      {"all open", "42001", [](auto& a, auto) { std::uint8_t h = 0; return a.Open(&h); }, 3},
      {"above +10 V", "42001;42002:output=1", [](auto& a, auto h) { return a.DirectOutput(h, 10.000001); }, 6},
      {"below -10 V", "42001:output=1;42002", [](auto& a, auto h) { return a.DirectOutput(h, -10.5); }, 6},
      {"NaN volts", "42001:output=1;42002", [](auto& a, auto h) { return a.DirectOutput(h, kNaN); }, 6},
      {"infinite volts", "42001;42002",
       [](auto& a, auto h) { return a.DirectOutput(h, std::numeric_limits<double>::infinity()); }, 6},
      {"step time 0", "42001;42002", [](auto& a, auto h) { return a.SetStepTime(h, 0); }, 6},
      {"step time 65537", "42001;42002", [](auto& a, auto h) { return a.SetStepTime(h, 65537); }, 6},
      {"mode 6", "42001;42002", [](auto& a, auto h) { return a.SetOutputMode(h, 6); }, 6},
      {"no values", "42001:steps=1|2;42002", [](auto& a, auto h) { return a.WriteStepMemory(h, nullptr, 2); }, 6},
      {"count 0", "42001:steps=1|2;42002",
       [&](auto& a, auto h) { return a.WriteStepMemory(h, tooMany, 0); }, 6},
      {"count 16385", "42001:steps=1|2;42002",
       [](auto& a, auto h) { return a.WriteStepMemory(h, kFullMemory.data(), 16385); }, 6},
      {"one value out of range", "42001:steps=1|2;42002",
       [](auto& a, auto h) { const double v[] = {1, 2, 10.5}; return a.WriteStepMemory(h, v, 3); }, 6},
      {"one value NaN", "42001:steps=1|2;42002",
       [](auto& a, auto h) { const double v[] = {1, kNaN}; return a.WriteStepMemory(h, v, 2); }, 6},
      {"null out-pointer", "42001;42002", [](auto& a, auto h) { return a.GetStatus(h, nullptr, nullptr); }, 6},
      {"direct output in mode 1", "42001:mode=1,output=2;42002", [](auto& a, auto h) { return a.DirectOutput(h, 1); }, 7},
      {"direct output in mode 5", "42001:mode=5;42002", [](auto& a, auto h) { return a.DirectOutput(h, 1); }, 7},
      {"start in mode 0", "42001:mode=0,steps=1;42002", [](auto& a, auto h) { return a.Start(h); }, 7},
      {"start in mode 7", "42001:mode=7,steps=1;42002", [](auto& a, auto h) { return a.Start(h); }, 7},
      {"start with no data", "42001:mode=1;42002", [](auto& a, auto h) { return a.Start(h); }, 7},
      {"start while running", "42001:mode=1,steptime=100,steps=1|2|3,state=running,step=2;42002",
       [](auto& a, auto h) { return a.Start(h); }, 7},
      {"start while waiting", "42001:mode=2,trigger=0,steps=1|2,state=waiting;42002",
       [](auto& a, auto h) { return a.Start(h); }, 7},
      {"mode change while running", "42001:mode=1,steptime=100,steps=1|2,state=running;42002",
       [](auto& a, auto h) { return a.SetOutputMode(h, 1); }, 7},
      {"step time while waiting", "42001:mode=4,trigger=0,steps=1|2,state=waiting,step=1;42002",
       [](auto& a, auto h) { return a.SetStepTime(h, 50); }, 7},
      {"memory while running", "42001:mode=5,steps=1|2,state=running;42002",
       [](auto& a, auto h) { const double v[] = {3}; return a.WriteStepMemory(h, v, 1); }, 7},
  };
  const auto snapshot = [&] {
    Snapshot s;
    EXPECT_EQ(api_.GetNumberOfDevices(&s.devices), 0);
    for (const std::int32_t serial : {42001, 42002}) {
      if (sim_.State(serial) == SimControl::UnitState{}) continue;  // not configured in this row
      s.states.push_back(sim_.State(serial));
      s.outputs.push_back(sim_.OutputVoltage(serial));
      s.memories.push_back(sim_.StepMemory(serial));
    }
    return s;
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const std::uint8_t h = ConfigureAndOpen(row.units, 42001);
    const Snapshot before = snapshot();
    EXPECT_EQ(row.call(api_, h), row.code);
    EXPECT_TRUE(snapshot() == before);
    // The unit is still open and answers through the same handle.
    std::uint8_t mode = 255;
    EXPECT_EQ(api_.GetOutputMode(h, &mode), 0);
  }
}

// Out-values of a refused call keep whatever the caller put there: a caller
// that forgets to test the code must see its own sentinel, never a value the
// unit half-produced. Injected faults are checked elsewhere; these are the
// unit's own refusals. (GetNumberOfDevices refuses only a null pointer.)
struct OutSlots {
  std::int32_t number = 0x5A5A5A5A;  // count, serial, ms, counter
  std::uint8_t first = 0xA5;         // handle, status, mode
  std::uint8_t second = 0xC3;        // detail
  bool operator==(const OutSlots&) const = default;
};

// How the handle passed to a call was come by.
enum class HandleKind { kOpen, kNeverOpened, kZero, kLast, kClosed, kUnplugged, kUnpluggedThenClosed };

TEST_F(SimUnits, RefusedCallsWriteNoOutValue) {
  using Call = std::function<std::int32_t(const EntryPointTable&, std::uint8_t, OutSlots&)>;
  // The getters on an open unit: each refusal of the handle is tried on each.
  const struct {
    const char* name;
    Call call;
  } getters[] = {
      {"GetStatus", [](auto& a, auto h, auto& o) { return a.GetStatus(h, &o.first, &o.second); }},
      {"GetOutputMode", [](auto& a, auto h, auto& o) { return a.GetOutputMode(h, &o.first); }},
      {"GetStepTime", [](auto& a, auto h, auto& o) { return a.GetStepTime(h, &o.number); }},
      {"GetStepCount", [](auto& a, auto h, auto& o) { return a.GetStepCount(h, &o.number); }},
      {"ReadStepCounter", [](auto& a, auto h, auto& o) { return a.ReadStepCounter(h, &o.number); }},
  };
  const struct {
    const char* what;
    HandleKind kind;
    std::int32_t code;
  } handles[] = {
      {"a handle never opened", HandleKind::kNeverOpened, 1},
      {"handle 0", HandleKind::kZero, 1},
      {"handle 255", HandleKind::kLast, 1},
      {"a closed handle", HandleKind::kClosed, 1},
      {"its unit unplugged", HandleKind::kUnplugged, 5},
      {"its unit unplugged, then closed", HandleKind::kUnpluggedThenClosed, 1},
  };
  // Refusals of their own: the lists, the opens and a half-null GetStatus.
  // `units` is configured and, for kOpen, unit 42001 opened.
  const struct {
    const char* what;
    const char* units;
    Call call;
    std::int32_t code;
  } rows[] = {
      {"serial index past the end", "42001;42002",
       [](auto& a, auto, auto& o) { return a.GetSerialNumber(2, &o.number); }, 1},
      {"negative serial index", "42001;42002",
       [](auto& a, auto, auto& o) { return a.GetSerialNumber(-1, &o.number); }, 1},
      {"largest serial index", "42001;42002",
       [](auto& a, auto, auto& o) { return a.GetSerialNumber(std::numeric_limits<std::int32_t>::max(), &o.number); },
       1},
      {"serial index of no unit", "", [](auto& a, auto, auto& o) { return a.GetSerialNumber(0, &o.number); }, 1},
      {"serial index of an unplugged unit", "42001;42002",
       [this](auto& a, auto, auto& o) {
         sim_.Unplug(42002);
         return a.GetSerialNumber(1, &o.number);
       },
       1},
      {"open with no unit", "", [](auto& a, auto, auto& o) { return a.Open(&o.first); }, 2},
      {"open with every unit unplugged", "42001;42002",
       [this](auto& a, auto, auto& o) {
         sim_.Unplug(42001);
         sim_.Unplug(42002);
         return a.Open(&o.first);
       },
       2},
      {"open with every unit open", "42001", [](auto& a, auto, auto& o) { return a.Open(&o.first); }, 3},
      {"open an unknown serial", "42001;42002",
       [](auto& a, auto, auto& o) { return a.OpenBySerialNumber(99, &o.first); }, 2},
      {"open serial 0", "42001;42002", [](auto& a, auto, auto& o) { return a.OpenBySerialNumber(0, &o.first); }, 2},
      {"open an unplugged unit", "42001;42002",
       [this](auto& a, auto, auto& o) {
         sim_.Unplug(42002);
         return a.OpenBySerialNumber(42002, &o.first);
       },
       2},
      {"open a unit already open", "42001;42002",
       [](auto& a, auto, auto& o) { return a.OpenBySerialNumber(42001, &o.first); }, 3},
      {"status without a detail", "42001", [](auto& a, auto h, auto& o) { return a.GetStatus(h, &o.first, nullptr); },
       6},
      {"detail without a status", "42001", [](auto& a, auto h, auto& o) { return a.GetStatus(h, nullptr, &o.second); },
       6},
  };

  // The handle of that kind, on a fresh "42001" (opened) and "42002".
  const auto handleOf = [&](HandleKind kind) -> std::uint8_t {
    const std::uint8_t open = ConfigureAndOpen("42001:mode=1,steptime=10,steps=1|2|3;42002", 42001);
    EXPECT_EQ(api_.Start(open), 0);
    switch (kind) {
      case HandleKind::kOpen: return open;
      case HandleKind::kNeverOpened: return static_cast<std::uint8_t>(open + 1);
      case HandleKind::kZero: return 0;
      case HandleKind::kLast: return 255;
      case HandleKind::kClosed: EXPECT_EQ(api_.Close(open), 0); return open;
      case HandleKind::kUnplugged: EXPECT_TRUE(sim_.Unplug(42001)); return open;
      case HandleKind::kUnpluggedThenClosed:
        EXPECT_TRUE(sim_.Unplug(42001));
        EXPECT_EQ(api_.Close(open), 5);
        return open;
    }
    return 0;
  };
  // The call is refused with `code`, its out-values hold their sentinels,
  // and its log line ends at the code.
  const auto expectRefused = [&](const Call& call, std::uint8_t h, std::int32_t code) {
    sim_.EnableCallLog(true);
    sim_.ClearCallLog();
    OutSlots out;
    EXPECT_EQ(call(api_, h, out), code);
    EXPECT_TRUE(out == OutSlots{}) << "out-values written: " << out.number << ", " << int{out.first} << ", "
                                   << int{out.second};
    const std::vector<std::string> lines = sim_.CallLogLines();
    ASSERT_FALSE(lines.empty());
    const std::string end = " -> " + std::to_string(code);
    EXPECT_TRUE(lines.back().ends_with(end)) << lines.back();
  };

  for (const auto& getter : getters) {
    SCOPED_TRACE(getter.name);
    // On an open unit the getter does write: the sentinels can show a write.
    OutSlots written;
    EXPECT_EQ(getter.call(api_, handleOf(HandleKind::kOpen), written), 0);
    EXPECT_FALSE(written == OutSlots{});
    for (const auto& handle : handles) {
      SCOPED_TRACE(handle.what);
      expectRefused(getter.call, handleOf(handle.kind), handle.code);
    }
  }
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    std::uint8_t h = 0;
    if (std::string_view(row.units).empty()) {
      ASSERT_TRUE(sim_.Configure(""));
    } else {
      h = ConfigureAndOpen(row.units, 42001);
    }
    expectRefused(row.call, h, row.code);
  }
}

TEST_F(SimUnits, LimitsThemselvesAreAccepted) {
  const std::uint8_t h = ConfigureAndOpen("42001", 42001);
  EXPECT_EQ(api_.DirectOutput(h, 10.0), 0);
  EXPECT_EQ(sim_.OutputVoltage(42001), 10.0);
  EXPECT_EQ(api_.DirectOutput(h, -10.0), 0);
  EXPECT_EQ(sim_.OutputVoltage(42001), -10.0);
  for (const std::uint32_t ms : {1u, 65536u}) {
    EXPECT_EQ(api_.SetStepTime(h, ms), 0);
    std::int32_t read = 0;
    EXPECT_EQ(api_.GetStepTime(h, &read), 0);
    EXPECT_EQ(read, static_cast<std::int32_t>(ms));
  }
  std::vector<double> full(16384);
  for (std::size_t i = 0; i < full.size(); ++i) full[i] = -10.0 + 20.0 * static_cast<double>(i) / 16383.0;
  ASSERT_EQ(api_.WriteStepMemory(h, full.data(), 16384), 0);
  std::int32_t count = 0;
  EXPECT_EQ(api_.GetStepCount(h, &count), 0);
  EXPECT_EQ(count, 16384);
  EXPECT_EQ(sim_.StepMemory(42001), full);
  EXPECT_EQ(Status(h), kReady);
  EXPECT_EQ(api_.SetOutputMode(h, 5), 0);
  std::uint8_t mode = 0;
  EXPECT_EQ(api_.GetOutputMode(h, &mode), 0);
  EXPECT_EQ(mode, 5);
}

TEST_F(SimUnits, ListsOpensAndClosesUnitsWithDistinctHandles) {
  ASSERT_TRUE(sim_.Configure("42001;42002;42003"));
  std::int32_t count = 0;
  ASSERT_EQ(api_.GetNumberOfDevices(&count), 0);
  EXPECT_EQ(count, 3);
  std::vector<std::int32_t> serials;
  for (std::int32_t i = 0; i < count; ++i) {
    std::int32_t serial = 0;
    EXPECT_EQ(api_.GetSerialNumber(i, &serial), 0);
    serials.push_back(serial);
  }
  EXPECT_EQ(serials, (std::vector<std::int32_t>{42001, 42002, 42003}));

  // Open takes the first unit not yet open.
  std::uint8_t second = 0, first = 0, third = 0;
  ASSERT_EQ(api_.OpenBySerialNumber(42002, &second), 0);
  ASSERT_EQ(api_.Open(&first), 0);
  ASSERT_EQ(api_.Open(&third), 0);
  EXPECT_NE(first, 0);
  EXPECT_NE(second, 0);
  EXPECT_NE(third, 0);
  EXPECT_NE(first, second);
  EXPECT_NE(first, third);
  EXPECT_NE(second, third);
  ASSERT_EQ(api_.DirectOutput(first, 1.5), 0);
  EXPECT_EQ(sim_.OutputVoltage(42001), 1.5);
  ASSERT_EQ(api_.DirectOutput(third, -2.5), 0);
  EXPECT_EQ(sim_.OutputVoltage(42003), -2.5);

  // A closed handle is dead, and not handed out again at once.
  ASSERT_EQ(api_.Close(first), 0);
  EXPECT_EQ(api_.Close(first), 1);
  EXPECT_EQ(api_.DirectOutput(first, 3.0), 1);
  std::uint8_t again = 0;
  ASSERT_EQ(api_.Open(&again), 0);
  EXPECT_NE(again, first);
  EXPECT_EQ(api_.DirectOutput(again, 3.0), 0);
  // Closing leaves the unit's state alone.
  EXPECT_EQ(sim_.OutputVoltage(42001), 3.0);

  ASSERT_TRUE(sim_.Configure(""));
  ASSERT_EQ(api_.GetNumberOfDevices(&count), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(api_.Open(&again), 2);
  // Configuring closed every handle.
  EXPECT_EQ(api_.Close(second), 1);
}

TEST_F(SimUnits, ConfiguredStartingStatesAreReportedAndRunOn) {
  ASSERT_TRUE(sim_.Configure(
      "7:mode=1,steptime=10,steps=1|2|3|4|5|6,state=running,step=5;"
      "8:mode=3,steps=1|2,state=waiting,trigger=0;"
      "9:mode=9,steptime=250,steps=0.5;"
      "10:output=-7.25"));
  const struct {
    std::int32_t serial;
    SimControl::UnitState state;
    double volts;
    std::size_t steps;
  } rows[] = {
      {7, {1, kRunning, 10, 5}, 5.0, 6},
      {8, {3, kWaiting, 100, 0}, 0.0, 2},
      {9, {9, kReady, 250, 0}, 0.0, 1},
      {10, {0, kNoData, 100, 0}, -7.25, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.serial);
    EXPECT_TRUE(sim_.State(row.serial) == row.state);
    EXPECT_EQ(sim_.OutputVoltage(row.serial), row.volts);
    EXPECT_EQ(sim_.StepMemory(row.serial).size(), row.steps);
  }
  // The tool sees the mode above 5 as it is.
  std::uint8_t h = 0, mode = 0;
  ASSERT_EQ(api_.OpenBySerialNumber(9, &h), 0);
  EXPECT_EQ(api_.GetOutputMode(h, &mode), 0);
  EXPECT_EQ(mode, 9);
  // The unit found running goes on from step 5.
  sim_.AdvanceMs(10);
  EXPECT_EQ(sim_.State(7).counter, 6);
  sim_.AdvanceMs(10);
  EXPECT_EQ(sim_.State(7).status, kReady);
  EXPECT_EQ(sim_.OutputVoltage(7), 6.0);
}

TEST_F(SimUnits, InjectedFaultsReplaceTheKthCallOrEveryCallFromIt) {
  const std::uint8_t h = ConfigureAndOpen("42001:mode=1,steps=1|2,steptime=10", 42001);
  ASSERT_TRUE(sim_.InjectFault("QMX42R_GetStatus", 5, 3));
  std::uint8_t status = 200, detail = 201;
  const std::int32_t expected[] = {0, 0, 5, 0, 0};
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i + 1);
    status = 200;
    detail = 201;
    EXPECT_EQ(api_.GetStatus(h, &status, &detail), expected[i]);
    // A replaced call touches no out-value.
    EXPECT_EQ(status, expected[i] == 0 ? kReady : 200);
    EXPECT_EQ(detail, expected[i] == 0 ? 0 : 201);
  }

  // A persistent fault: from the 2nd call on, and the calls do not run.
  ASSERT_TRUE(sim_.InjectFault("QMX42R_Start", 7, 2, true));
  EXPECT_EQ(api_.Start(h), 0);
  EXPECT_EQ(api_.Cancel(h), 0);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(api_.Start(h), 7);
    EXPECT_EQ(sim_.State(42001).status, kReady);
  }
  // Faults count only calls of their own entry point.
  ASSERT_TRUE(sim_.InjectFault("QMX42R_WriteStepMemory", 8, 1));
  const double v[] = {4, 5, 6};
  EXPECT_EQ(api_.WriteStepMemory(h, v, 3), 8);
  EXPECT_EQ(sim_.StepMemory(42001), (std::vector<double>{1, 2}));
  EXPECT_EQ(api_.WriteStepMemory(h, v, 3), 0);
  EXPECT_EQ(api_.Start(h), 7);

  sim_.ClearFaults();
  EXPECT_EQ(api_.Start(h), 0);

  // A fault comes before any check, even for a handle that is not open.
  ASSERT_TRUE(sim_.InjectFault("QMX42R_Close", 4, 1));
  EXPECT_EQ(api_.Close(0), 4);

  EXPECT_FALSE(sim_.InjectFault("QMX42R_Nothing", 5, 1));
  EXPECT_FALSE(sim_.InjectFault("QMX42R_Start", 5, 0));
  EXPECT_FALSE(sim_.InjectFault("QMX42R_Start", 0, 1));
}

TEST_F(SimUnits, UnpluggedUnitFailsItsCallsUntilPluggedAndOpenedAgain) {
  const std::uint8_t h = ConfigureAndOpen("42001:mode=1,steptime=10,steps=1|2|3;42002", 42001);
  ASSERT_EQ(api_.Start(h), 0);
  ASSERT_TRUE(sim_.Unplug(42001));
  std::uint8_t status = 0, detail = 0;
  EXPECT_EQ(api_.GetStatus(h, &status, &detail), 5);
  EXPECT_EQ(api_.Cancel(h), 5);
  std::int32_t count = 0, serial = 0;
  ASSERT_EQ(api_.GetNumberOfDevices(&count), 0);
  EXPECT_EQ(count, 1);
  ASSERT_EQ(api_.GetSerialNumber(0, &serial), 0);
  EXPECT_EQ(serial, 42002);
  std::uint8_t other = 0;
  EXPECT_EQ(api_.OpenBySerialNumber(42001, &other), 2);
  // The unit itself carried on: the refused Cancel did not reach it.
  sim_.AdvanceMs(15);
  EXPECT_EQ(sim_.State(42001).counter, 2);

  // Closing releases the dead handle (the unit could not be told).
  EXPECT_EQ(api_.Close(h), 5);
  EXPECT_EQ(api_.Close(h), 1);

  ASSERT_TRUE(sim_.Plug(42001));
  ASSERT_EQ(api_.GetNumberOfDevices(&count), 0);
  EXPECT_EQ(count, 2);
  std::uint8_t reopened = 0;
  ASSERT_EQ(api_.OpenBySerialNumber(42001, &reopened), 0);
  EXPECT_NE(reopened, h);
  sim_.AdvanceMs(20);
  ASSERT_EQ(api_.GetStatus(reopened, &status, &detail), 0);
  EXPECT_EQ(status, kReady);

  EXPECT_FALSE(sim_.Unplug(1));
  EXPECT_FALSE(sim_.Plug(1));
}

double ReadBack(const std::string& text) {
  double value = kNaN;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

TEST_F(SimUnits, CallLogHasOneParsableLinePerCall) {
  ASSERT_TRUE(sim_.Configure("42001;42002"));
  sim_.EnableCallLog(true);
  std::int32_t count = 0, serial = 0, ms = 0;
  std::uint8_t h = 0, status = 0, detail = 0;
  api_.GetNumberOfDevices(&count);
  api_.GetSerialNumber(1, &serial);
  api_.OpenBySerialNumber(42002, &h);
  api_.DirectOutput(h, 0.1);
  api_.DirectOutput(h, kNaN);
  api_.SetOutputMode(h, 1);
  const double steps[] = {1.0 / 3.0, -1e-05, 10};
  api_.WriteStepMemory(h, steps, 3);
  api_.WriteStepMemory(h, nullptr, 3);
  api_.WriteStepMemory(h, steps, -1);
  api_.SetStepTime(h, 250);
  api_.GetStepTime(h, &ms);
  api_.Start(h);
  api_.GetStatus(h, &status, &detail);
  sim_.InjectFault("QMX42R_ReadStepCounter", 5, 1);
  std::int32_t counter = 0;
  api_.ReadStepCounter(h, &counter);
  api_.Cancel(h);
  api_.Close(h);
  api_.Close(h);

  const std::vector<std::string> expected = {
      "QMX42R_GetNumberOfDevices -> 0 count=2",
      "QMX42R_GetSerialNumber index=1 -> 0 serial=42002",
      "QMX42R_OpenBySerialNumber serial=42002 -> 0 handle=1",
      "QMX42R_DirectOutput handle=1 volts=0.1 -> 0",
      "QMX42R_DirectOutput handle=1 volts=nan -> 6",
      "QMX42R_SetOutputMode handle=1 mode=1 -> 0",
      "QMX42R_WriteStepMemory handle=1 volts=0.3333333333333333,-1e-05,10 count=3 -> 0",
      "QMX42R_WriteStepMemory handle=1 volts=null count=3 -> 6",
      "QMX42R_WriteStepMemory handle=1 volts=unread count=-1 -> 6",
      "QMX42R_SetStepTime handle=1 ms=250 -> 0",
      "QMX42R_GetStepTime handle=1 -> 0 ms=250",
      "QMX42R_Start handle=1 -> 0",
      "QMX42R_GetStatus handle=1 -> 0 status=3 detail=0",
      "QMX42R_ReadStepCounter handle=1 -> 5 injected",
      "QMX42R_Cancel handle=1 -> 0",
      "QMX42R_Close handle=1 -> 0",
      "QMX42R_Close handle=1 -> 1",
  };
  EXPECT_EQ(sim_.CallLogLines(), expected);

  // Voltages read back exactly.
  const std::string& line = expected[6];
  const std::size_t begin = line.find("volts=") + 6;
  const std::string list = line.substr(begin, line.find(' ', begin) - begin);
  std::vector<double> read;
  for (std::size_t at = 0; at <= list.size();) {
    const std::size_t comma = std::min(list.find(',', at), list.size());
    read.push_back(ReadBack(list.substr(at, comma - at)));
    at = comma + 1;
  }
  EXPECT_EQ(read, (std::vector<double>(std::begin(steps), std::end(steps))));

  // Off: nothing more is recorded; cleared: empty.
  sim_.EnableCallLog(false);
  api_.GetNumberOfDevices(&count);
  EXPECT_EQ(sim_.CallLogLines().size(), expected.size());
  sim_.ClearCallLog();
  EXPECT_EQ(sim_.CallLog(), "");
}

TEST_F(SimUnits, CallLogReadIsTruncatedToTheBufferButReportsItsFullLength) {
  ASSERT_TRUE(sim_.Configure("42001"));
  sim_.EnableCallLog(true);
  std::int32_t count = 0;
  api_.GetNumberOfDevices(&count);
  const std::string full = "QMX42R_GetNumberOfDevices -> 0 count=1\n";
  ASSERT_EQ(sim_.CallLog(), full);
  // Through the raw function, with a buffer too small.
  using Read = std::int32_t (*)(char*, std::int32_t);
  void* module = state_.libraryModule;
  ASSERT_NE(module, nullptr);
  char buffer[8];
  std::fill(std::begin(buffer), std::end(buffer), 'x');
  const auto read = reinterpret_cast<Read>(LibraryLoader::Lookup(module, "qmxsim_ReadCallLog"));
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read(buffer, 8), static_cast<std::int32_t>(full.size()));
  EXPECT_EQ(std::string(buffer), full.substr(0, 7));
  EXPECT_EQ(read(nullptr, 0), static_cast<std::int32_t>(full.size()));
}

TEST_F(SimUnits, MalformedConfigurationLeavesNoUnits) {
  ASSERT_TRUE(sim_.Configure("42001;42002"));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(sim_.Configure("42001;42001"));
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("serial number 42001 is given twice"), std::string::npos) << said;
  std::int32_t count = -1;
  ASSERT_EQ(api_.GetNumberOfDevices(&count), 0);
  EXPECT_EQ(count, 0);
  std::uint8_t h = 0;
  EXPECT_EQ(api_.Open(&h), 2);
}

// Several threads calling at once: one lock keeps every unit and the log
// consistent. Four threads run their own unit through its entry points while
// a fifth lists the units, plugs and unplugs a unit nobody opened, and reads
// the units' state and the call log through the control functions. The
// assertions catch lost or torn updates; the ThreadSanitizer build of this
// test (scripts/test) catches a data race even where the results come out
// right.
TEST_F(SimUnits, CallsFromSeveralThreadsDoNotCorruptTheState) {
  ASSERT_TRUE(sim_.Configure("1:mode=1,steps=1|2|3;2:mode=1,steps=1|2|3;3:mode=1,steps=1|2|3;4:mode=1,steps=1|2|3;5"));
  sim_.EnableCallLog(true);
  constexpr int kRounds = 200;
  std::vector<std::thread> threads;
  std::vector<int> failures(5, 0);
  for (std::int32_t serial = 1; serial <= 4; ++serial) {
    threads.emplace_back([&, serial] {
      std::uint8_t h = 0;
      if (api_.OpenBySerialNumber(serial, &h) != 0) {
        ++failures[static_cast<std::size_t>(serial - 1)];
        return;
      }
      const double v[] = {static_cast<double>(serial), 0.5, -0.5};
      for (int i = 0; i < kRounds; ++i) {
        std::uint8_t status = 0, detail = 0;
        if (api_.WriteStepMemory(h, v, 3) != 0 || api_.Start(h) != 0 || api_.GetStatus(h, &status, &detail) != 0 ||
            status != kRunning || api_.Cancel(h) != 0) {
          ++failures[static_cast<std::size_t>(serial - 1)];
        }
      }
    });
  }
  int listed = 0;  // entry-point calls of the fifth thread
  threads.emplace_back([&] {
    test::SimControl control(QMX42R_TEST_SIM_LIBRARY);
    for (int i = 0; i < kRounds; ++i) {
      const bool plugged = i % 2 == 1;
      if (!(plugged ? control.Plug(5) : control.Unplug(5))) ++failures[4];
      std::int32_t count = 0, serial = 0;
      if (api_.GetNumberOfDevices(&count) != 0 || count != (plugged ? 5 : 4)) ++failures[4];
      if (api_.GetSerialNumber(count - 1, &serial) != 0 || serial != count) ++failures[4];
      listed += 2;
      const SimControl::UnitState unit = control.State(1 + i % 4);
      if (unit.mode != 1 || unit.status < kReady || unit.status > kRunning) ++failures[4];
      if (control.StepMemory(1 + i % 4).size() != 3) ++failures[4];
      if (control.CallLog().empty()) ++failures[4];
    }
  });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures, (std::vector<int>{0, 0, 0, 0, 0}));
  EXPECT_EQ(sim_.CallLogLines().size(), static_cast<std::size_t>(4 * (1 + 4 * kRounds) + listed));
  for (std::int32_t serial = 1; serial <= 4; ++serial) {
    EXPECT_EQ(sim_.StepMemory(serial), (std::vector<double>{static_cast<double>(serial), 0.5, -0.5}));
    EXPECT_EQ(sim_.State(serial).status, kReady);
  }
}

}  // namespace
}  // namespace qmx
