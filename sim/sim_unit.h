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
class Unit {
 public:
  // `setup` must be valid (see the configuration parser); `now` is the
  // simulated time at which the unit is found in that state, and the origin
  // of its automatic trigger edges.
  Unit(const UnitSetup& setup, std::int64_t defaultTriggerPeriodMs, std::int64_t now);

  std::int32_t Serial() const { return serial_; }

  // Brings the run up to `now`, automatic edges included. Earlier times are
  // ignored: simulated time never runs backwards.
  void AdvanceTo(std::int64_t now);
  // An edge on the trigger input at `now`; call AdvanceTo(now) first.
  void Edge(bool rising, std::int64_t now);

  std::uint8_t Status() const;
  std::uint8_t Mode() const { return mode_; }
  std::uint32_t StepTimeMs() const { return stepTimeMs_; }
  std::int32_t StepCount() const { return static_cast<std::int32_t>(steps_.size()); }
  std::int32_t Counter() const { return counter_; }
  double Output() const { return output_; }
  const std::vector<double>& Steps() const { return steps_; }

  std::int32_t SetMode(std::uint8_t mode);
  std::int32_t SetStepTime(std::uint32_t ms);
  std::int32_t WriteSteps(const double* volts, std::int32_t count);
  std::int32_t DirectOutput(double volts);
  std::int32_t Start(std::int64_t now);
  void Cancel();

 private:
  enum class Phase { kIdle, kWaitingForStart, kRunning, kStepHeld, kWaitingForStep };

  bool Busy() const { return phase_ != Phase::kIdle; }
  bool RisingMode() const { return mode_ == kModeTriggerRising || mode_ == kModeStepRising; }
  std::int64_t StepUs() const { return static_cast<std::int64_t>(stepTimeMs_) * 1000; }
  std::int64_t NextAutoEdge(std::int64_t after, bool rising) const;
  void BeginRun(std::int64_t at);
  void HoldStep(std::int32_t step, std::int64_t at);
  void Finish(std::int64_t at);

  std::int32_t serial_;
  std::uint8_t mode_;
  std::uint32_t stepTimeMs_;
  std::vector<double> steps_;
  Phase phase_ = Phase::kIdle;
  std::int64_t phaseStart_ = 0;  // first step's begin (runs) or the held step's begin (step trigger)
  std::int32_t counter_ = 0;
  double output_ = 0.0;
  std::int64_t updated_;         // simulated time the state is valid for
  std::int64_t triggerPeriodUs_;  // 0: no automatic edges
  std::int64_t triggerOrigin_;
};

}  // namespace qmx::sim
