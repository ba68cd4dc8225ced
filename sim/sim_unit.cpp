#include "sim_unit.h"

#include <algorithm>
#include <limits>

namespace qmx::sim {

namespace {

// The values of a setup's sequence, while a unit is placed in its starting
// state.
class SetupValues final : public StepValues {
 public:
  explicit SetupValues(const std::vector<double>& steps) : steps_(steps) {}
  double At(std::int32_t index) override { return steps_.at(static_cast<std::size_t>(index)); }

 private:
  const std::vector<double>& steps_;
};

}  // namespace

bool UnitState::SameApartFromTime(const UnitState& other) const {
  return serial == other.serial && mode == other.mode && phase == other.phase && stepTimeMs == other.stepTimeMs &&
         stepCount == other.stepCount && counter == other.counter && output == other.output &&
         phaseStart == other.phaseStart && triggerPeriodUs == other.triggerPeriodUs &&
         triggerOrigin == other.triggerOrigin;
}

Unit::Unit(const UnitSetup& setup, std::int64_t defaultTriggerPeriodMs, std::int64_t now) {
  s_.serial = setup.serial;
  s_.mode = setup.mode;
  s_.stepTimeMs = setup.stepTimeMs;
  s_.stepCount = static_cast<std::int32_t>(setup.steps.size());
  s_.output = setup.output;
  s_.updated = now;
  s_.triggerPeriodUs = setup.triggerPeriodMs.value_or(defaultTriggerPeriodMs) * 1000;
  s_.triggerOrigin = now;
  SetupValues values(setup.steps);
  const bool stepTrigger = s_.mode == kModeStepRising || s_.mode == kModeStepFalling;
  switch (setup.state) {
    case StartState::kIdle:
      break;
    case StartState::kWaiting:
      if (stepTrigger) {
        s_.phase = Phase::kWaitingForStep;
        s_.counter = setup.step;
        if (s_.counter > 0) s_.output = values.At(s_.counter - 1);
      } else {
        s_.phase = Phase::kWaitingForStart;
      }
      break;
    case StartState::kRunning:
      if (stepTrigger) {
        HoldStep(setup.step, now, values);
      } else {
        // Placed so that the configured step has just begun.
        BeginRun(now - static_cast<std::int64_t>(setup.step - 1) * StepUs(), values);
        s_.updated = now;
        AdvanceTo(now, values);
      }
      break;
  }
}

std::uint8_t Unit::Status() const {
  switch (s_.phase) {
    case Phase::kIdle:
      return s_.stepCount == 0 ? kStatusNoData : kStatusReady;
    case Phase::kWaitingForStart:
    case Phase::kWaitingForStep:
      return kStatusWaiting;
    case Phase::kRunning:
    case Phase::kStepHeld:
      return kStatusRunning;
  }
  return kStatusNoData;
}

std::int64_t Unit::NextAutoEdge(std::int64_t after, bool rising) const {
  constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();
  // Periods below 2 us have no half period to place edges at.
  const std::int64_t half = s_.triggerPeriodUs / 2;
  if (half <= 0) return kNever;
  // The input is low for the first half of each period and high for the
  // second: edge j (j >= 1) is at origin + j * half, odd j rising, even j
  // falling.
  std::int64_t j = after < s_.triggerOrigin ? 1 : (after - s_.triggerOrigin) / half + 1;
  if ((j % 2 == 1) != rising) ++j;
  return s_.triggerOrigin + j * half;
}

void Unit::BeginRun(std::int64_t at, StepValues& values) {
  s_.phase = Phase::kRunning;
  s_.phaseStart = at;
  s_.counter = 1;
  s_.output = values.At(0);
  s_.updated = at;
}

void Unit::HoldStep(std::int32_t step, std::int64_t at, StepValues& values) {
  s_.phase = Phase::kStepHeld;
  s_.phaseStart = at;
  s_.counter = step;
  s_.output = values.At(step - 1);
  s_.updated = at;
}

void Unit::Finish(std::int64_t at, StepValues& values) {
  s_.phase = Phase::kIdle;
  s_.counter = s_.stepCount;
  s_.output = values.At(s_.stepCount - 1);
  s_.updated = at;
}

void Unit::AdvanceTo(std::int64_t now, StepValues& values) {
  if (now < s_.updated) return;
  const std::int64_t stepUs = StepUs();
  const std::int64_t count = s_.stepCount;
  // Each pass handles the next event (an edge, a step's or a run's end) up to
  // `now`; a step-trigger run has at most one edge per step, so the loop is
  // bounded by the step count.
  for (;;) {
    switch (s_.phase) {
      case Phase::kIdle:
        s_.updated = now;
        return;
      case Phase::kWaitingForStart: {
        const std::int64_t edge = NextAutoEdge(s_.updated, RisingMode());
        if (edge > now) {
          s_.updated = now;
          return;
        }
        BeginRun(edge, values);
        break;
      }
      case Phase::kRunning: {
        const std::int64_t end = s_.phaseStart + count * stepUs;
        if (now >= end) {
          Finish(end, values);
          break;
        }
        const std::int64_t step = (now - s_.phaseStart) / stepUs + 1;
        // The value is looked up only when the step changes: where the step
        // memory is not in this process, that saves a read per status call.
        if (step != s_.counter) {
          s_.counter = static_cast<std::int32_t>(step);
          s_.output = values.At(s_.counter - 1);
        }
        s_.updated = now;
        return;
      }
      case Phase::kStepHeld: {
        const std::int64_t end = s_.phaseStart + stepUs;
        if (s_.counter < count) {
          const std::int64_t edge = NextAutoEdge(s_.updated, RisingMode());
          // An edge at the very end of the step still starts the next one.
          if (edge <= now && edge <= end) {
            HoldStep(s_.counter + 1, edge, values);
            break;
          }
        }
        if (end > now) {
          s_.updated = now;
          return;
        }
        if (s_.counter >= count) {
          Finish(end, values);
        } else {
          s_.phase = Phase::kWaitingForStep;
          s_.updated = end;
        }
        break;
      }
      case Phase::kWaitingForStep: {
        const std::int64_t edge = NextAutoEdge(s_.updated, RisingMode());
        if (edge > now) {
          s_.updated = now;
          return;
        }
        HoldStep(s_.counter + 1, edge, values);
        break;
      }
    }
  }
}

void Unit::Edge(bool rising, std::int64_t now, StepValues& values) {
  if (rising != RisingMode()) return;
  switch (s_.phase) {
    case Phase::kWaitingForStart:
      BeginRun(now, values);
      break;
    case Phase::kStepHeld:
    case Phase::kWaitingForStep:
      if (s_.counter < s_.stepCount) HoldStep(s_.counter + 1, now, values);
      break;
    case Phase::kIdle:
    case Phase::kRunning:
      break;
  }
}

std::int32_t Unit::SetMode(std::uint8_t mode) {
  if (mode > kMaxOutputMode) return kBadParameter;
  if (Busy()) return kExecution;
  s_.mode = mode;
  return kOk;
}

std::int32_t Unit::SetStepTime(std::uint32_t ms) {
  if (ms < kMinStepTimeMs || ms > kMaxStepTimeMs) return kBadParameter;
  if (Busy()) return kExecution;
  s_.stepTimeMs = ms;
  return kOk;
}

std::int32_t Unit::WriteSteps(const double* volts, std::int32_t count) {
  if (volts == nullptr || count < 1 || count > kMaxSteps) return kBadParameter;
  if (!std::all_of(volts, volts + count, IsVoltageInRange)) return kBadParameter;
  if (Busy()) return kExecution;
  s_.stepCount = count;
  // The counter named a step of the sequence just replaced.
  s_.counter = 0;
  return kOk;
}

std::int32_t Unit::DirectOutput(double volts) {
  if (!IsVoltageInRange(volts)) return kBadParameter;
  if (s_.mode != kModeDirect) return kExecution;
  s_.output = volts;
  return kOk;
}

std::int32_t Unit::Start(std::int64_t now, StepValues& values) {
  if (s_.mode == kModeDirect || s_.mode > kMaxOutputMode) return kExecution;
  if (Status() != kStatusReady) return kExecution;
  s_.counter = 0;
  s_.updated = now;
  switch (s_.mode) {
    case kModePcStart:
      BeginRun(now, values);
      break;
    case kModeTriggerRising:
    case kModeTriggerFalling:
      s_.phase = Phase::kWaitingForStart;
      break;
    default:
      s_.phase = Phase::kWaitingForStep;
      break;
  }
  return kOk;
}

void Unit::Cancel() {
  s_.phase = Phase::kIdle;
  s_.counter = 0;
  s_.output = 0.0;
}

}  // namespace qmx::sim
