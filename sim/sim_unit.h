#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "sim_limits.h"

namespace qmx::sim {

// How a unit is found when the simulation starts.
enum class StartState { kIdle, kWaiting, kRunning };

// The starting state of one attached unit, as configured.
struct UnitSetup {
  std::int32_t serial = 0;
  std::uint8_t mode = kModeDirect;
  std::uint32_t stepTimeMs = kDefaultStepTimeMs;
  std::vector<double> steps;
  StartState state = StartState::kIdle;
  std::int32_t step = 0;       // counter of a unit found Running (1..count) or Waiting in a step-trigger mode (0..count)
  double output = 0.0;         // output voltage of a unit found idle or waiting before its first step
  std::optional<std::int64_t> triggerPeriodMs;  // its own trigger period; none: the simulation's
  std::uint32_t callDelayMs = 0;  // real time each call on it takes, in this process only
};

// Where a run stands.
enum class Phase : std::uint8_t { kIdle, kWaitingForStart, kRunning, kStepHeld, kWaitingForStep };
inline constexpr std::uint8_t kLastPhase = static_cast<std::uint8_t>(Phase::kWaitingForStep);

// Everything a unit is, except the values of its step memory: plain data, so
// that it can be kept in memory or in a state file shared between processes.
// Times are simulated microseconds.
struct UnitState {
  std::int32_t serial = 0;
  std::uint8_t mode = kModeDirect;
  Phase phase = Phase::kIdle;
  std::uint32_t stepTimeMs = kDefaultStepTimeMs;
  std::int32_t stepCount = 0;
  std::int32_t counter = 0;
  double output = 0.0;
  std::int64_t phaseStart = 0;       // first step's begin (runs) or the held step's begin (step trigger)
  std::int64_t updated = 0;          // simulated time the state is valid for
  std::int64_t triggerPeriodUs = 0;  // 0: no automatic edges
  std::int64_t triggerOrigin = 0;

  // Equal in everything but the time the state was brought up to: bringing a
  // unit up to a later time without any event in between changes nothing else.
  bool SameApartFromTime(const UnitState& other) const;
};

// The values of a unit's step memory, wherever they are kept. `index` runs
// from 0 to the unit's step count - 1.
class StepValues {
 public:
  virtual double At(std::int32_t index) = 0;

 protected:
  ~StepValues() = default;
};

// One simulated unit. Its run advances with simulated time (microseconds)
// whenever it is brought up to date; nothing runs between calls. Every
// operation returns a result code and changes nothing unless it is kOk.
//
// Runs: in PC start and trigger start a run outputs step i during
// [begin + (i-1)*T, begin + i*T) and is Ready at begin + count*T, holding the
// last voltage and the counter at count. In the step-trigger modes each edge
// of the mode's polarity outputs the next step at once; the unit reports
// Running for one step time after the edge and Waiting after it until the next
// edge, holding the step's voltage and counter; the last step's time ends the
// run (Ready). An edge that arrives while the last step is held is ignored.
//
// The operations that output a step read its value from the StepValues they
// are given, which must hold the unit's step count of values.
class Unit {
 public:
  // `setup` must be valid (see the configuration parser); `now` is the
  // simulated time at which the unit is found in that state, and the origin
  // of its automatic trigger edges.
  Unit(const UnitSetup& setup, std::int64_t defaultTriggerPeriodMs, std::int64_t now);
  explicit Unit(const UnitState& state) : s_(state) {}

  const UnitState& State() const { return s_; }
  std::int32_t Serial() const { return s_.serial; }

  // Brings the run up to `now`, automatic edges included. Earlier times are
  // ignored: simulated time never runs backwards.
  void AdvanceTo(std::int64_t now, StepValues& values);
  // An edge on the trigger input at `now`; call AdvanceTo(now) first.
  void Edge(bool rising, std::int64_t now, StepValues& values);

  std::uint8_t Status() const;
  std::uint8_t Mode() const { return s_.mode; }
  std::uint32_t StepTimeMs() const { return s_.stepTimeMs; }
  std::int32_t StepCount() const { return s_.stepCount; }
  std::int32_t Counter() const { return s_.counter; }
  double Output() const { return s_.output; }

  std::int32_t SetMode(std::uint8_t mode);
  std::int32_t SetStepTime(std::uint32_t ms);
  // Checks the values and takes their count; the caller stores the values
  // themselves where the unit's StepValues will find them.
  std::int32_t WriteSteps(const double* volts, std::int32_t count);
  std::int32_t DirectOutput(double volts);
  std::int32_t Start(std::int64_t now, StepValues& values);
  void Cancel();

 private:
  bool Busy() const { return s_.phase != Phase::kIdle; }
  bool RisingMode() const { return s_.mode == kModeTriggerRising || s_.mode == kModeStepRising; }
  std::int64_t StepUs() const { return static_cast<std::int64_t>(s_.stepTimeMs) * 1000; }
  std::int64_t NextAutoEdge(std::int64_t after, bool rising) const;
  void BeginRun(std::int64_t at, StepValues& values);
  void HoldStep(std::int32_t step, std::int64_t at, StepValues& values);
  void Finish(std::int64_t at, StepValues& values);

  UnitState s_;
};

}  // namespace qmx::sim
