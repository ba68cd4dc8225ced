#include "sim_unit.h"

#include <algorithm>
#include <limits>

namespace qmx::sim {

Unit::Unit(const UnitSetup& setup, std::int64_t defaultTriggerPeriodMs, std::int64_t now)
    : serial_(setup.serial),
      mode_(setup.mode),
      stepTimeMs_(setup.stepTimeMs),
      steps_(setup.steps),
      output_(setup.output),
      updated_(now),
      triggerPeriodUs_(setup.triggerPeriodMs.value_or(defaultTriggerPeriodMs) * 1000),
      triggerOrigin_(now) {
  const bool stepTrigger = mode_ == kModeStepRising || mode_ == kModeStepFalling;
  switch (setup.state) {
    case StartState::kIdle:
      break;
    case StartState::kWaiting:
      if (stepTrigger) {
        phase_ = Phase::kWaitingForStep;
        counter_ = setup.step;
        if (counter_ > 0) output_ = steps_[static_cast<std::size_t>(counter_) - 1];
      } else {
        phase_ = Phase::kWaitingForStart;
      }
      break;
    case StartState::kRunning:
      if (stepTrigger) {
        HoldStep(setup.step, now);
      } else {
        // Placed so that the configured step has just begun.
        BeginRun(now - static_cast<std::int64_t>(setup.step - 1) * StepUs());
        updated_ = now;
        AdvanceTo(now);
      }
      break;
  }
}

std::uint8_t Unit::Status() const {
  switch (phase_) {
    case Phase::kIdle:
      return steps_.empty() ? kStatusNoData : kStatusReady;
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
  if (triggerPeriodUs_ <= 0) return kNever;
  // The input is low for the first half of each period and high for the
  // second: edge j (j >= 1) is at origin + j * half, odd j rising, even j
  // falling.
  const std::int64_t half = triggerPeriodUs_ / 2;
  std::int64_t j = after < triggerOrigin_ ? 1 : (after - triggerOrigin_) / half + 1;
  if ((j % 2 == 1) != rising) ++j;
  return triggerOrigin_ + j * half;
}

void Unit::BeginRun(std::int64_t at) {
  phase_ = Phase::kRunning;
  phaseStart_ = at;
  counter_ = 1;
  output_ = steps_.front();
  updated_ = at;
}

void Unit::HoldStep(std::int32_t step, std::int64_t at) {
  phase_ = Phase::kStepHeld;
  phaseStart_ = at;
  counter_ = step;
  output_ = steps_[static_cast<std::size_t>(step) - 1];
  updated_ = at;
}

void Unit::Finish(std::int64_t at) {
  phase_ = Phase::kIdle;
  counter_ = StepCount();
  output_ = steps_.back();
  updated_ = at;
}

void Unit::AdvanceTo(std::int64_t now) {
  if (now < updated_) return;
  const std::int64_t stepUs = StepUs();
  const std::int64_t count = StepCount();
  // Each pass handles the next event (an edge, a step's or a run's end) up to
  // `now`; a step-trigger run has at most one edge per step, so the loop is
  // bounded by the step count.
  for (;;) {
    switch (phase_) {
      case Phase::kIdle:
        updated_ = now;
        return;
      case Phase::kWaitingForStart: {
        const std::int64_t edge = NextAutoEdge(updated_, RisingMode());
        if (edge > now) {
          updated_ = now;
          return;
        }
        BeginRun(edge);
        break;
      }
      case Phase::kRunning: {
        const std::int64_t end = phaseStart_ + count * stepUs;
        if (now >= end) {
          Finish(end);
          break;
        }
        const std::int64_t step = (now - phaseStart_) / stepUs + 1;
        counter_ = static_cast<std::int32_t>(step);
        output_ = steps_[static_cast<std::size_t>(step) - 1];
        updated_ = now;
        return;
      }
      case Phase::kStepHeld: {
        const std::int64_t end = phaseStart_ + stepUs;
        if (counter_ < count) {
          const std::int64_t edge = NextAutoEdge(updated_, RisingMode());
          // An edge at the very end of the step still starts the next one.
          if (edge <= now && edge <= end) {
            HoldStep(counter_ + 1, edge);
            break;
          }
        }
        if (end > now) {
          updated_ = now;
          return;
        }
        if (counter_ >= count) {
          Finish(end);
        } else {
          phase_ = Phase::kWaitingForStep;
          updated_ = end;
        }
        break;
      }
      case Phase::kWaitingForStep: {
        const std::int64_t edge = NextAutoEdge(updated_, RisingMode());
        if (edge > now) {
          updated_ = now;
          return;
        }
        HoldStep(counter_ + 1, edge);
        break;
      }
    }
  }
}

void Unit::Edge(bool rising, std::int64_t now) {
  if (rising != RisingMode()) return;
  switch (phase_) {
    case Phase::kWaitingForStart:
      BeginRun(now);
      break;
    case Phase::kStepHeld:
    case Phase::kWaitingForStep:
      if (counter_ < StepCount()) HoldStep(counter_ + 1, now);
      break;
    case Phase::kIdle:
    case Phase::kRunning:
      break;
  }
}

std::int32_t Unit::SetMode(std::uint8_t mode) {
  if (mode > kMaxOutputMode) return kBadParameter;
  if (Busy()) return kExecution;
  mode_ = mode;
  return kOk;
}

std::int32_t Unit::SetStepTime(std::uint32_t ms) {
  if (ms < kMinStepTimeMs || ms > kMaxStepTimeMs) return kBadParameter;
  if (Busy()) return kExecution;
  stepTimeMs_ = ms;
  return kOk;
}

std::int32_t Unit::WriteSteps(const double* volts, std::int32_t count) {
  if (volts == nullptr || count < 1 || count > kMaxSteps) return kBadParameter;
  if (!std::all_of(volts, volts + count, IsVoltageInRange)) return kBadParameter;
  if (Busy()) return kExecution;
  steps_.assign(volts, volts + count);
  // The counter named a step of the sequence just replaced.
  counter_ = 0;
  return kOk;
}

std::int32_t Unit::DirectOutput(double volts) {
  if (!IsVoltageInRange(volts)) return kBadParameter;
  if (mode_ != kModeDirect) return kExecution;
  output_ = volts;
  return kOk;
}

std::int32_t Unit::Start(std::int64_t now) {
  if (mode_ == kModeDirect || mode_ > kMaxOutputMode) return kExecution;
  if (Status() != kStatusReady) return kExecution;
  counter_ = 0;
  updated_ = now;
  switch (mode_) {
    case kModePcStart:
      BeginRun(now);
      break;
    case kModeTriggerRising:
    case kModeTriggerFalling:
      phase_ = Phase::kWaitingForStart;
      break;
    default:
      phase_ = Phase::kWaitingForStep;
      break;
  }
  return kOk;
}

void Unit::Cancel() {
  phase_ = Phase::kIdle;
  counter_ = 0;
  output_ = 0.0;
}

}  // namespace qmx::sim
