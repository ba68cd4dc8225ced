/*
 * Implements the unit store on plain members, without a file or a lock, so the calls that open,
 * hold and close an access have nothing to do and report success. Step values are handed out
 * through one shared view object instead of being copied.
 */
#pragma once

#include <vector>

#include "sim_clock.h"
#include "unit_store.h"

namespace qmx::sim {

// The units of this process alone, in memory; the clock follows the monotonic
// clock or a manual one. Every unit's owner is this process.
class MemoryUnitStore final : public UnitStore {
 public:
  explicit MemoryUnitStore(const SimulationTiming& timing);

  bool Begin(Access) override { return true; }
  void End() override {}
  bool Tentative() const override { return false; }
  bool StepValuesAsked() const override { return false; }
  bool Hold() override { return true; }
  bool Healthy() const override { return true; }
  std::uint64_t Generation() const override { return generation_; }

  std::size_t Count() const override { return records_.size(); }
  // Taken from the record itself, so a Write() with another serial changes the answer.
  std::int32_t SerialAt(std::size_t index) const override { return records_[index].state.serial; }
  bool Read(std::size_t index, UnitRecord& record) override;
  bool ReadAll(std::vector<UnitRecord>& records) override;
  bool Write(std::size_t index, const UnitRecord& record) override;

  StepValues& Values(std::size_t index, const UnitRecord& record) override;
  bool StoreSteps(std::size_t index, UnitRecord& record, const double* volts, std::int32_t count) override;
  bool CopySteps(std::size_t index, const UnitRecord& record, double* out, std::int32_t count) override;

  bool Now(std::int64_t& now) override;
  bool SetManualClock(bool manual) override;
  bool AdvanceClock(std::int64_t microseconds) override;
  bool Replace(const std::vector<UnitSetup>& units, const SimulationTiming* timing, bool keepManualClock) override;

  Owner Me() const override { return Owner{}; }
  bool Alive(const Owner&) override { return true; }

 private:
  class Steps final : public StepValues {
   public:
    // Values() must have set the pointer first. An index outside the vector throws
    // std::out_of_range; -1 does too, as the cast turns it into the largest size_t.
    double At(std::int32_t index) override { return values->at(static_cast<std::size_t>(index)); }
    const std::vector<double>* values = nullptr;
  };

  // Kept so that Replace() without new timing reuses the last speed and trigger period.
  SimulationTiming timing_;
  SimClock clock_;
  std::vector<UnitRecord> records_;
  // Entry i belongs to record i; StoreSteps() changes it without touching the record.
  std::vector<std::vector<double>> steps_;
  Steps view_;
  // Goes up by one with each Replace(), even for an empty list.
  std::uint64_t generation_ = 0;
};

}  // namespace qmx::sim
