#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "process_identity.h"
#include "shared_file.h"
#include "state_file_layout.h"
#include "unit_store.h"

namespace qmx::sim {

// What a process brings to a state file: the units and timing to make it
// with when there is none yet, and which of them it was given explicitly (to
// say so when the file holds others).
struct StateFileSettings {
  std::string path;
  std::vector<UnitSetup> units;
  SimulationTiming timing;
  bool unitsGiven = false;
  bool speedGiven = false;
  bool triggerGiven = false;
};

// The units in a state file that every process naming the same file shares:
// the window, the command line and tests see one set of units.
//
// - The file is made from this process's settings when the path names
//   nothing (or an empty file), complete under a temporary name and then put
//   in place in one step. Once it exists its units, speed and trigger periods
//   are the simulation's; differing settings of a later process are said once
//   on standard error and otherwise ignored.
// - A call that changes the units holds the file's lock from Begin() to End();
//   one that only looks reads the clock and the unit in one read without the
//   lock, which the two-slot layout makes safe, and takes the lock only when
//   the unit would change. Only what a call touches is read and written.
// - A file that is not a state file, of another format version, of the wrong
//   size or that fails a checksum is said on standard error, left exactly as
//   it is, and this process then sees no units until the path names another
//   file (for example after the damaged one was removed).
// - Units replaced through the library are taken up by every process at its
//   next call; a file removed or replaced by other means within a quarter of a
//   second, and at once by a call that changes the units. Handles opened
//   before reach nothing.
// - After a reboot (another boot id, or a monotonic clock that restarted) the
//   units are found as after switching on: runs ended, 0 V, counter 0, none
//   open, simulated time from 0; mode, step time and step memory are kept.
class FileUnitStore final : public UnitStore {
 public:
  // Receives each message once, without a line end.
  using Reporter = std::function<void(const std::string& message)>;

  FileUnitStore(StateFileSettings settings, Reporter report);
  ~FileUnitStore() override;
  FileUnitStore(const FileUnitStore&) = delete;
  FileUnitStore& operator=(const FileUnitStore&) = delete;

  bool Begin(Access access) override;
  void End() override;
  bool Tentative() const override { return tentative_; }
  bool StepValuesAsked() const override { return valuesAsked_; }
  bool Hold() override;
  bool Healthy() const override { return healthy_; }
  std::uint64_t Generation() const override { return generation_; }

  std::size_t Count() const override { return attached_ ? serials_.size() : 0; }
  std::int32_t SerialAt(std::size_t index) const override { return serials_[index]; }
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

  Owner Me() const override;
  bool Alive(const Owner& owner) override;

  // Whether a usable state file is attached.
  bool Attached() const { return attached_; }

 private:
  // Values of a step memory bank, read one at a time as a run reaches them.
  class BankValues final : public StepValues {
   public:
    explicit BankValues(FileUnitStore& store) : store_(store) {}
    void Bind(std::uint64_t offset, std::int32_t count) {
      offset_ = offset;
      count_ = count;
    }
    double At(std::int32_t index) override;

   private:
    FileUnitStore& store_;
    std::uint64_t offset_ = 0;
    std::int32_t count_ = 0;
  };
  struct SlotInForce {
    int slot = 0;
    std::uint64_t generation = 0;
    std::uint64_t session = 0;  // the call it was read in
  };

  bool Attach();
  void Detach();
  // Takes the lock on the attached file; false when it was removed or
  // replaced meanwhile (then detached).
  bool LockAttached();
  // Checks the whole file (locked); `why` says what is wrong with it.
  bool Validate(std::string& why);
  // Writes the whole state of new units into `file`.
  bool Fill(SharedFile& file, const std::vector<UnitSetup>& units, const SimulationTiming& timing, bool manual);
  // Writes a complete new file beside the path (`made` names it).
  bool Build(const std::vector<UnitSetup>& units, const SimulationTiming& timing, bool manual, std::string& made,
             std::string& error);
  // Builds and puts it in place.
  bool Create(bool replaceExisting, const std::vector<UnitSetup>& units, const SimulationTiming& timing, bool manual,
              bool& existed, std::string& error);
  void StartAfreshIfRebooted();
  void SayIfSettingsDiffer();
  // Reads the slots of units [first, last), and the clock with them unless
  // this call has read it already; `units_` then points at the first slot.
  bool Fetch(std::size_t first, std::size_t last);
  enum class Taken { kYes, kTorn, kSuperseded };
  // Takes up the clock read: torn when neither copy is whole.
  Taken TakeClock(const std::uint8_t* bytes);
  bool WriteClock(const state_file::ClockSlot& clock);
  // False when neither copy is whole or it is not the unit of that index.
  bool TakeUnit(std::size_t index, const std::uint8_t* bytes, UnitRecord& record);
  // The file can no longer be used: said once; no units until the path names
  // another file.
  void Refuse(const std::string& what);
  // A write failed: said once; the call fails, the file stays.
  void WriteFailed();
  void Say(const std::string& message);
  std::string Named() const;

  StateFileSettings settings_;
  Reporter report_;
  SharedFile file_;
  bool attached_ = false;
  bool locked_ = false;
  bool tentative_ = false;
  bool valuesAsked_ = false;
  bool healthy_ = true;
  bool refuseAtEnd_ = false;
  std::uint64_t generation_ = 0;
  std::uint64_t session_ = 0;
  state_file::Header header_;
  std::vector<std::int32_t> serials_;
  std::vector<SlotInForce> inForce_;
  state_file::ClockSlot clock_;
  int clockSlot_ = 0;
  bool clockRead_ = false;
  std::int64_t clockReadAt_ = 0;     // monotonic time the clock was read at: the call's time
  std::int64_t linkCheckedAt_ = 0;   // when it was last seen that the path still names the file
  ProcessIdentity me_;
  BootId boot_{};
  std::uint64_t forksSeen_ = 0;
  bool refusedKnown_ = false;
  FileIdentity refused_;
  std::string lastSaid_;
  bool settingsChecked_ = false;
  BankValues values_{*this};
  std::vector<std::uint8_t> scratch_;
  const std::uint8_t* units_ = nullptr;
};

}  // namespace qmx::sim
