/*
 * Keeps simulated units in two vectors, records and step values, that share one index and are
 * filled together by Replace(); before its first call both are empty. Reads and writes go straight
 * to these vectors, so an index has to be below Count(). Time comes from a simulated clock that is
 * handed the current steady_clock reading.
 */
#include "memory_unit_store.h"

#include <algorithm>

namespace qmx::sim {

namespace {

SimClock::RealTime RealNow() { return std::chrono::steady_clock::now(); }

}  // namespace

MemoryUnitStore::MemoryUnitStore(const SimulationTiming& timing) : timing_(timing), clock_(timing.speed, RealNow()) {}

bool MemoryUnitStore::Read(std::size_t index, UnitRecord& record) {
  record = records_[index];
  return true;
}

bool MemoryUnitStore::ReadAll(std::vector<UnitRecord>& records) {
  records = records_;
  return true;
}

bool MemoryUnitStore::Write(std::size_t index, const UnitRecord& record) {
  records_[index] = record;
  return true;
}

StepValues& MemoryUnitStore::Values(std::size_t index, const UnitRecord&) {
  // The single view is re-pointed here, so a reference from an earlier call now reads this unit's
  // values.
  view_.values = &steps_[index];
  return view_;
}

bool MemoryUnitStore::StoreSteps(std::size_t index, UnitRecord&, const double* volts, std::int32_t count) {
  steps_[index].assign(volts, volts + count);
  return true;
}

bool MemoryUnitStore::CopySteps(std::size_t index, const UnitRecord&, double* out, std::int32_t count) {
  const std::vector<double>& steps = steps_[index];
  // With 3 values stored and a count of 5, out[3] and out[4] keep what they held.
  std::copy_n(steps.begin(), std::min(steps.size(), static_cast<std::size_t>(count)), out);
  return true;
}

bool MemoryUnitStore::Now(std::int64_t& now) {
  now = clock_.Now(RealNow());
  return true;
}

bool MemoryUnitStore::SetManualClock(bool manual) {
  clock_.SetManual(manual, RealNow());
  return true;
}

bool MemoryUnitStore::AdvanceClock(std::int64_t microseconds) {
  clock_.Advance(microseconds);
  return true;
}

bool MemoryUnitStore::Replace(const std::vector<UnitSetup>& units, const SimulationTiming* timing,
                              bool keepManualClock) {
  if (timing != nullptr) timing_ = *timing;
  // Read before the clock is rebuilt below, which discards the old mode.
  const bool manual = keepManualClock && clock_.Manual();
  clock_ = SimClock(timing_.speed, RealNow());
  if (manual) clock_.SetManual(true, RealNow());
  // One reading serves the whole loop, so the units share the same starting time.
  const std::int64_t now = clock_.Now(RealNow());
  records_.clear();
  steps_.clear();
  records_.reserve(units.size());
  steps_.reserve(units.size());
  for (const UnitSetup& setup : units) {
    UnitRecord record;
    record.state = Unit(setup, timing_.triggerPeriodMs, now).State();
    records_.push_back(record);
    steps_.push_back(setup.steps);
  }
  ++generation_;
  return true;
}

}  // namespace qmx::sim
