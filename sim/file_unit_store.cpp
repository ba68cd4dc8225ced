#include "file_unit_store.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>
#include <utility>

#include "crc32.h"
#include "sim_clock.h"
#include "sim_settings.h"

#if !defined(_WIN32)
#include <pthread.h>
#endif

namespace qmx::sim {

namespace sf = state_file;

namespace {

// Forks of this process so far. A child must not go on with its parent's
// open file: the lock belongs to the open file, so parent and child would
// hold it together.
std::atomic<std::uint64_t> gForks{0};

#if !defined(_WIN32)
void CountFork() { gForks.fetch_add(1, std::memory_order_relaxed); }
#endif

void WatchForks() {
#if !defined(_WIN32)
  static const bool watching = pthread_atfork(nullptr, nullptr, CountFork) == 0;
  static_cast<void>(watching);
#endif
}

SimClock::RealTime RealTimeOf(std::int64_t nanoseconds) {
  return SimClock::RealTime(std::chrono::duration_cast<SimClock::RealTime::duration>(
      std::chrono::nanoseconds(nanoseconds)));
}

std::int64_t NanosecondsOf(SimClock::RealTime time) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
}

// How often a call goes over to a file that was replaced under it before it
// gives up.
constexpr int kAttempts = 8;

// A call that only looks checks that the path still names the file at most
// this often (it costs a system call); one that changes the units, always.
constexpr std::int64_t kLinkCheckNs = 250'000'000;

// The clock and a unit's slots are read in one go when they lie this close.
constexpr std::uint64_t kOneRead = 4096;

}  // namespace

double FileUnitStore::BankValues::At(std::int32_t index) {
  if (store_.tentative_) {
    store_.valuesAsked_ = true;
    return 0.0;
  }
  if (!store_.healthy_) return 0.0;
  if (index < 0 || index >= count_) {
    store_.Refuse("is damaged (a unit's state names a step its step memory does not hold)");
    return 0.0;
  }
  double value = 0.0;
  if (!store_.file_.ReadAt(offset_ + static_cast<std::uint64_t>(index) * sizeof value, &value, sizeof value)) {
    store_.Refuse("cannot be read (" + store_.file_.LastError() + ")");
    return 0.0;
  }
  if (!IsVoltageInRange(value)) {
    store_.Refuse("is damaged (a step memory holds a value outside -10 V to 10 V)");
    return 0.0;
  }
  return value;
}

FileUnitStore::FileUnitStore(StateFileSettings settings, Reporter report)
    : settings_(std::move(settings)), report_(std::move(report)), me_(CurrentProcess()), boot_(CurrentBootId()) {
  WatchForks();
  forksSeen_ = gForks.load(std::memory_order_relaxed);
  Attach();
}

FileUnitStore::~FileUnitStore() { Detach(); }

std::string FileUnitStore::Named() const { return std::string(kStateVariable) + ": '" + settings_.path + "'"; }

void FileUnitStore::Say(const std::string& message) {
  if (message == lastSaid_) return;
  lastSaid_ = message;
  if (report_) report_(message);
}

void FileUnitStore::Refuse(const std::string& what) {
  healthy_ = false;
  if (file_.IsOpen()) refusedKnown_ = file_.Identity(refused_);
  Say(Named() + " " + what + "; it is left as it is, and no units are attached until it is replaced");
  if (locked_) {
    refuseAtEnd_ = true;
  } else {
    Detach();
  }
}

void FileUnitStore::WriteFailed() {
  healthy_ = false;
  Say(Named() + " cannot be written (" + file_.LastError() + "); the call fails");
}

void FileUnitStore::Detach() {
  if (locked_) file_.Unlock();
  locked_ = false;
  file_.Close();
  attached_ = false;
}

bool FileUnitStore::LockAttached() {
  if (!file_.Lock()) {
    healthy_ = false;
    Say(Named() + " cannot be locked (" + file_.LastError() + "); the call fails");
    Detach();
    return false;
  }
  if (file_.Unlinked()) {
    // Removed or replaced by another process.
    file_.Unlock();
    Detach();
    return false;
  }
  locked_ = true;
  linkCheckedAt_ = MonotonicNanoseconds();
  return true;
}

bool FileUnitStore::Begin(Access access) {
  healthy_ = true;
  refuseAtEnd_ = false;
  tentative_ = false;
  valuesAsked_ = false;
  clockRead_ = false;
  const std::uint64_t forks = gForks.load(std::memory_order_relaxed);
  if (forks != forksSeen_) {
    // This process is a child of the one that opened the file: it opens the
    // file anew, and it owns none of its parent's handles.
    forksSeen_ = forks;
    file_.Close();
    attached_ = false;
    me_ = CurrentProcess();
    ++generation_;
  }
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (!attached_ && !Attach()) return false;
    if (access == Access::kRead) {
      const std::int64_t now = MonotonicNanoseconds();
      if (now - linkCheckedAt_ >= kLinkCheckNs) {
        linkCheckedAt_ = now;
        if (file_.Unlinked()) {
          Detach();
          continue;
        }
      }
      tentative_ = true;
      ++session_;
      return true;
    }
    if (LockAttached()) {
      ++session_;
      return true;
    }
    if (!healthy_) return false;
  }
  Say(Named() + " is replaced again and again; the call fails");
  return false;
}

bool FileUnitStore::Hold() {
  if (!tentative_) return healthy_;
  tentative_ = false;
  valuesAsked_ = false;
  if (!LockAttached()) {
    // Replaced meanwhile: the call is over, and the next finds the new units.
    if (healthy_) Attach();
    return false;
  }
  ++session_;
  clockRead_ = false;
  return true;
}

void FileUnitStore::End() {
  if (locked_) file_.Unlock();
  locked_ = false;
  tentative_ = false;
  if (refuseAtEnd_) Detach();
  refuseAtEnd_ = false;
}

bool FileUnitStore::Attach() {
  FileIdentity atPath;
  const bool present = SharedFile::IdentityOfPath(settings_.path, atPath);
  // A file found unusable is not read again until the path names another.
  if (refusedKnown_ && present && atPath == refused_) return false;
  healthy_ = true;
  ++session_;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    bool existed = false;
    std::string error;
    const SharedFile::Opened opened = file_.Open(settings_.path);
    if (opened == SharedFile::Opened::kMissing) {
      if (!Create(false, settings_.units, settings_.timing, false, existed, error)) {
        refusedKnown_ = false;
        Say(Named() + " cannot be made (" + error + "); no units are attached");
        return false;
      }
      continue;  // made here, or by another process in the meantime: open it
    }
    if (opened == SharedFile::Opened::kFailed) {
      refusedKnown_ = present;
      refused_ = atPath;
      Say(Named() + " cannot be opened (" + file_.LastError() + "); no units are attached");
      return false;
    }
    if (!file_.Lock()) {
      Say(Named() + " cannot be locked (" + file_.LastError() + "); no units are attached");
      file_.Close();
      return false;
    }
    if (file_.Unlinked()) {
      file_.Unlock();
      file_.Close();
      continue;
    }
    std::uint64_t size = 0;
    if (file_.Size(size) && size == 0) {
      // An empty file holds nothing to lose (mktemp leaves one): the state
      // file takes its place, while its lock keeps others waiting. Where the
      // system will not replace a file that is open (Windows before 10 1809),
      // it is filled in place instead: nobody uses an empty file, and one
      // left half-filled is found damaged, not used.
      bool made = Create(true, settings_.units, settings_.timing, false, existed, error);
      if (!made && Fill(file_, settings_.units, settings_.timing, false)) made = true;
      if (!made && error.empty()) error = file_.LastError();
      file_.Unlock();
      file_.Close();
      if (!made) {
        Say(Named() + " cannot be made (" + error + "); no units are attached");
        return false;
      }
      continue;
    }
    std::string why;
    if (!Validate(why)) {
      refusedKnown_ = file_.Identity(refused_);
      file_.Unlock();
      file_.Close();
      Say(Named() + " " + why + "; it is left as it is, and no units are attached");
      return false;
    }
    locked_ = true;
    attached_ = true;
    if (clock_.superseded) {
      // A replacement that did not finish: this file stays the one.
      sf::ClockSlot clock = clock_;
      clock.superseded = false;
      WriteClock(clock);
    }
    StartAfreshIfRebooted();
    file_.Unlock();
    locked_ = false;
    if (!healthy_) {
      Detach();
      return false;
    }
    refusedKnown_ = false;
    lastSaid_.clear();
    ++generation_;
    if (!settingsChecked_) {
      settingsChecked_ = true;
      SayIfSettingsDiffer();
    }
    return true;
  }
  Say(Named() + " is replaced again and again; no units are attached");
  return false;
}

bool FileUnitStore::Validate(std::string& why) {
  std::uint64_t size = 0;
  if (!file_.Size(size)) {
    why = "cannot be read (" + file_.LastError() + ")";
    return false;
  }
  std::uint8_t head[sf::kHeaderSize] = {};
  const std::size_t available = static_cast<std::size_t>(std::min<std::uint64_t>(size, sf::kHeaderSize));
  if (!file_.ReadAt(0, head, available)) {
    why = "cannot be read (" + file_.LastError() + ")";
    return false;
  }
  sf::Header header;
  std::uint32_t version = 0;
  std::string damage;
  switch (sf::DecodeHeader(head, available, header, version, damage)) {
    case sf::HeaderCheck::kOk:
      break;
    case sf::HeaderCheck::kForeign:
      why = "is not a state file of the simulated units";
      return false;
    case sf::HeaderCheck::kOtherVersion:
      why = "is a state file of format version " + std::to_string(version) + ", and this library reads version " +
            std::to_string(sf::kVersion);
      return false;
    case sf::HeaderCheck::kShort:
      why = "is damaged (it is cut short at " + std::to_string(size) + " bytes)";
      return false;
    case sf::HeaderCheck::kDamaged:
      why = "is damaged (" + damage + ")";
      return false;
  }
  const sf::Layout layout(header.unitCount);
  if (size != layout.FileSize()) {
    why = "is damaged (it has " + std::to_string(size) + " bytes where its header calls for " +
          std::to_string(layout.FileSize()) + ")";
    return false;
  }
  header_ = header;
  const std::size_t count = header.unitCount;
  scratch_.resize(static_cast<std::size_t>(sf::Layout::UnitOffset(count, 0) - sf::Layout::ClockOffset(0)));
  if (!file_.ReadAt(sf::Layout::ClockOffset(0), scratch_.data(), scratch_.size())) {
    why = "cannot be read (" + file_.LastError() + ")";
    return false;
  }
  clockReadAt_ = MonotonicNanoseconds();
  if (TakeClock(scratch_.data()) == Taken::kTorn) {
    why = "is damaged (the clock's state fails its checksum)";
    return false;
  }
  const std::uint8_t* units = scratch_.data() + (sf::Layout::UnitsOffset() - sf::Layout::ClockOffset(0));
  serials_.assign(count, 0);
  inForce_.assign(count, SlotInForce{});
  std::set<std::int32_t> seen;
  std::vector<double> values;
  for (std::size_t i = 0; i < count; ++i) {
    UnitRecord record;
    serials_[i] = 0;
    if (!TakeUnit(i, units + i * 2 * sf::kUnitSlotSize, record)) {
      why = "is damaged (the state of its unit " + std::to_string(i + 1) + " fails its checksum)";
      return false;
    }
    const std::int32_t serial = record.state.serial;
    if (!seen.insert(serial).second) {
      why = "is damaged (it holds serial number " + std::to_string(serial) + " twice)";
      return false;
    }
    serials_[i] = serial;
    values.resize(static_cast<std::size_t>(record.state.stepCount));
    const std::size_t bytes = values.size() * sizeof(double);
    if (bytes > 0 && !file_.ReadAt(layout.BankOffset(i, record.bank), values.data(), bytes)) {
      why = "cannot be read (" + file_.LastError() + ")";
      return false;
    }
    if (Crc32(values.data(), bytes) != record.bankChecksum ||
        !std::all_of(values.begin(), values.end(), IsVoltageInRange)) {
      why = "is damaged (the step memory of unit " + std::to_string(serial) + " fails its checksum)";
      return false;
    }
  }
  return true;
}

bool FileUnitStore::Fill(SharedFile& file, const std::vector<UnitSetup>& units, const SimulationTiming& timing,
                         bool manual) {
  const auto count = static_cast<std::uint32_t>(units.size());
  const sf::Layout layout(count);
  std::vector<std::uint8_t> head(static_cast<std::size_t>(sf::Layout::UnitOffset(count, 0)), 0);
  sf::EncodeHeader(sf::Header{count, timing, sf::DigestOf(units)}, head.data());
  sf::ClockSlot clock;
  clock.generation = 1;
  clock.manual = manual;
  clock.base = 0;
  clock.realBase = MonotonicNanoseconds();
  clock.boot = boot_;
  sf::EncodeClock(clock, head.data() + sf::Layout::ClockOffset(0));
  for (std::size_t i = 0; i < units.size(); ++i) {
    const std::vector<double>& steps = units[i].steps;
    sf::UnitSlot slot;
    slot.generation = 1;
    slot.record.state = Unit(units[i], timing.triggerPeriodMs, 0).State();
    slot.record.bankChecksum = Crc32(steps.data(), steps.size() * sizeof(double));
    sf::EncodeUnit(slot, head.data() + sf::Layout::UnitOffset(i, 0));
  }
  bool written = file.WriteAt(0, head.data(), head.size());
  for (std::size_t i = 0; written && i < units.size(); ++i) {
    const std::vector<double>& steps = units[i].steps;
    if (!steps.empty()) written = file.WriteAt(layout.BankOffset(i, 0), steps.data(), steps.size() * sizeof(double));
  }
  return written && file.SetSize(layout.FileSize()) && file.Flush();
}

bool FileUnitStore::Build(const std::vector<UnitSetup>& units, const SimulationTiming& timing, bool manual,
                          std::string& madePath, std::string& error) {
  SharedFile made;
  if (!made.CreateBeside(settings_.path, madePath)) {
    error = made.LastError();
    return false;
  }
  if (!Fill(made, units, timing, manual)) {
    error = made.LastError();
    made.Close();
    SharedFile::Remove(madePath);
    return false;
  }
  made.Close();
  return true;
}

bool FileUnitStore::Create(bool replaceExisting, const std::vector<UnitSetup>& units, const SimulationTiming& timing,
                           bool manual, bool& existed, std::string& error) {
  std::string madePath;
  return Build(units, timing, manual, madePath, error) &&
         SharedFile::Publish(madePath, settings_.path, replaceExisting, existed, error);
}

void FileUnitStore::StartAfreshIfRebooted() {
  const std::int64_t monotonic = MonotonicNanoseconds();
  if (SameBoot(clock_.boot, boot_) && monotonic >= clock_.realBase) return;
  // The machine was started anew since the file was last used: its times
  // belong to a clock that no longer runs, and every process that had a
  // unit open has ended. The units are found as after switching on.
  for (std::size_t i = 0; i < serials_.size(); ++i) {
    UnitRecord record;
    if (!Read(i, record)) return;
    UnitState& state = record.state;
    state.phase = Phase::kIdle;
    state.counter = 0;
    state.output = 0.0;
    state.phaseStart = 0;
    state.updated = 0;
    state.triggerOrigin = 0;
    record.owner = Owner{};
    if (!Write(i, record)) return;
  }
  sf::ClockSlot clock = clock_;
  clock.manual = false;
  clock.base = 0;
  clock.realBase = monotonic;
  clock.boot = boot_;
  WriteClock(clock);
}

void FileUnitStore::SayIfSettingsDiffer() {
  std::string differing;
  const auto add = [&differing](const char* variable) {
    differing += differing.empty() ? "" : " and ";
    differing += variable;
  };
  if (settings_.unitsGiven && sf::DigestOf(settings_.units) != header_.unitsDigest) add(kUnitsVariable);
  if (settings_.speedGiven && settings_.timing.speed != header_.timing.speed) add(kSpeedVariable);
  if (settings_.triggerGiven && settings_.timing.triggerPeriodMs != header_.timing.triggerPeriodMs) {
    add(kTriggerVariable);
  }
  if (differing.empty()) return;
  Say(Named() + " holds units made with other settings than " + differing +
      " give here; the file's are used (remove the file to start afresh)");
}

bool FileUnitStore::Fetch(std::size_t first, std::size_t last) {
  for (;;) {
    if (!healthy_ || !attached_) return false;
    const std::uint64_t unitsFrom = sf::Layout::UnitOffset(first, 0);
    const std::uint64_t unitsTo = sf::Layout::UnitOffset(last, 0);
    const bool withClock = !clockRead_;
    const bool together = withClock && unitsTo - sf::Layout::ClockOffset(0) <= kOneRead;
    const std::uint64_t from = together ? sf::Layout::ClockOffset(0) : unitsFrom;
    std::uint8_t clockBytes[2 * sf::kClockSlotSize];
    // The call's time is taken before the state is read, so that the state
    // is never brought up to a time after another process changed it.
    if (withClock) clockReadAt_ = MonotonicNanoseconds();
    bool read = together || !withClock || file_.ReadAt(sf::Layout::ClockOffset(0), clockBytes, sizeof clockBytes);
    scratch_.resize(static_cast<std::size_t>(unitsTo - from));
    read = read && (scratch_.empty() || file_.ReadAt(from, scratch_.data(), scratch_.size()));
    if (!read) {
      Refuse("cannot be read (" + file_.LastError() + ")");
      return false;
    }
    units_ = scratch_.data() + (unitsFrom - from);
    if (!withClock) return true;
    switch (TakeClock(together ? scratch_.data() : clockBytes)) {
      case Taken::kYes:
        return true;
      case Taken::kSuperseded:
        // Replaced through the library by another process: the call is over,
        // and the next finds the new units.
        Detach();
        Attach();
        return false;
      case Taken::kTorn:
        // Read while another process wrote, or damaged: holding the lock tells.
        if (!tentative_) {
          Refuse("is damaged (the clock's state fails its checksum)");
          return false;
        }
        if (!Hold()) return false;
        break;
    }
  }
}

FileUnitStore::Taken FileUnitStore::TakeClock(const std::uint8_t* bytes) {
  sf::ClockSlot slot;
  const int inForce = sf::PickInForce(bytes, sf::kClockSlotSize, sf::DecodeClock, slot);
  if (inForce < 0) return Taken::kTorn;
  clock_ = slot;
  clockSlot_ = inForce;
  clockRead_ = true;
  return clock_.superseded && attached_ ? Taken::kSuperseded : Taken::kYes;
}

bool FileUnitStore::WriteClock(const sf::ClockSlot& clock) {
  if (!healthy_) return false;
  sf::ClockSlot next = clock;
  next.generation = clock_.generation + 1;
  std::uint8_t bytes[sf::kClockSlotSize];
  sf::EncodeClock(next, bytes);
  const int target = 1 - clockSlot_;
  if (!file_.WriteAt(sf::Layout::ClockOffset(target), bytes, sizeof bytes)) {
    WriteFailed();
    return false;
  }
  clock_ = next;
  clockSlot_ = target;
  return true;
}

bool FileUnitStore::TakeUnit(std::size_t index, const std::uint8_t* bytes, UnitRecord& record) {
  sf::UnitSlot slot;
  const int inForce = sf::PickInForce(bytes, sf::kUnitSlotSize, sf::DecodeUnit, slot);
  if (inForce < 0) return false;
  if (serials_[index] != 0 && slot.record.state.serial != serials_[index]) return false;
  record = slot.record;
  inForce_[index] = SlotInForce{inForce, slot.generation, session_};
  return true;
}

bool FileUnitStore::Read(std::size_t index, UnitRecord& record) {
  for (;;) {
    if (!Fetch(index, index + 1)) return false;
    if (TakeUnit(index, units_, record)) return true;
    // A tentative read may catch a write halfway; under the lock a slot that
    // is not whole is damage.
    if (!tentative_) {
      Refuse("is damaged (the state of unit " + std::to_string(serials_[index]) + " fails its checksum)");
      return false;
    }
    if (!Hold()) return false;
  }
}

bool FileUnitStore::ReadAll(std::vector<UnitRecord>& records) {
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const std::size_t count = serials_.size();
    const std::uint64_t generation = generation_;
    if (!Fetch(0, count)) {
      // Units replaced meanwhile are listed as they are now.
      if (attached_ && generation_ != generation) continue;
      return false;
    }
    records.resize(count);
    std::size_t taken = 0;
    while (taken < count && TakeUnit(taken, units_ + taken * 2 * sf::kUnitSlotSize, records[taken])) ++taken;
    if (taken == count) return true;
    if (!tentative_) {
      Refuse("is damaged (the state of unit " + std::to_string(serials_[taken]) + " fails its checksum)");
      return false;
    }
    if (!Hold() && !(attached_ && generation_ != generation)) return false;
  }
  return false;
}

bool FileUnitStore::Write(std::size_t index, const UnitRecord& record) {
  if (!healthy_ || !locked_) return false;
  // Which slot is in force must be known as of this call, or the write
  // could land on it.
  if (inForce_[index].session != session_) {
    UnitRecord current;
    if (!Read(index, current)) return false;
  }
  SlotInForce& inForce = inForce_[index];
  sf::UnitSlot slot;
  slot.generation = inForce.generation + 1;
  slot.record = record;
  std::uint8_t bytes[sf::kUnitSlotSize];
  sf::EncodeUnit(slot, bytes);
  const int target = 1 - inForce.slot;
  if (!file_.WriteAt(sf::Layout::UnitOffset(index, target), bytes, sizeof bytes)) {
    WriteFailed();
    return false;
  }
  inForce = SlotInForce{target, slot.generation, session_};
  return true;
}

StepValues& FileUnitStore::Values(std::size_t index, const UnitRecord& record) {
  values_.Bind(sf::Layout(header_.unitCount).BankOffset(index, record.bank), record.state.stepCount);
  return values_;
}

bool FileUnitStore::StoreSteps(std::size_t index, UnitRecord& record, const double* volts, std::int32_t count) {
  if (!healthy_ || !locked_) return false;
  // Into the bank not in force; the record names it once it is written.
  const std::uint8_t bank = record.bank == 0 ? 1 : 0;
  const std::size_t bytes = static_cast<std::size_t>(count) * sizeof(double);
  if (!file_.WriteAt(sf::Layout(header_.unitCount).BankOffset(index, bank), volts, bytes)) {
    WriteFailed();
    return false;
  }
  record.bank = bank;
  record.bankChecksum = Crc32(volts, bytes);
  return true;
}

bool FileUnitStore::CopySteps(std::size_t index, const UnitRecord& record, double* out, std::int32_t count) {
  // Only a bank not in force is written, but two writes could reach this one.
  if (!healthy_ || !locked_) return false;
  if (count <= 0) return true;
  const std::size_t bytes = static_cast<std::size_t>(count) * sizeof(double);
  if (!file_.ReadAt(sf::Layout(header_.unitCount).BankOffset(index, record.bank), out, bytes)) {
    Refuse("cannot be read (" + file_.LastError() + ")");
    return false;
  }
  return true;
}

bool FileUnitStore::Now(std::int64_t& now) {
  if (!clockRead_ && !Fetch(0, 0)) return false;
  const SimClock clock(header_.timing.speed, clock_.manual, clock_.base, RealTimeOf(clock_.realBase));
  now = clock.Now(RealTimeOf(clockReadAt_));
  return true;
}

bool FileUnitStore::SetManualClock(bool manual) {
  std::int64_t ignored = 0;
  if (!locked_ || !Now(ignored)) return false;
  SimClock clock(header_.timing.speed, clock_.manual, clock_.base, RealTimeOf(clock_.realBase));
  clock.SetManual(manual, RealTimeOf(MonotonicNanoseconds()));
  sf::ClockSlot next = clock_;
  next.manual = clock.Manual();
  next.base = clock.Base();
  next.realBase = NanosecondsOf(clock.RealBase());
  return WriteClock(next);
}

bool FileUnitStore::AdvanceClock(std::int64_t microseconds) {
  std::int64_t ignored = 0;
  if (!locked_ || !Now(ignored)) return false;
  SimClock clock(header_.timing.speed, clock_.manual, clock_.base, RealTimeOf(clock_.realBase));
  clock.Advance(microseconds);
  sf::ClockSlot next = clock_;
  next.base = clock.Base();
  return WriteClock(next);
}

bool FileUnitStore::Replace(const std::vector<UnitSetup>& units, const SimulationTiming* timing,
                            bool keepManualClock) {
  // A file that could not be used is never overwritten, not even here.
  if (!Begin(Access::kWrite)) return false;
  std::int64_t ignored = 0;
  if (!Now(ignored)) {
    End();
    return false;
  }
  const bool manual = keepManualClock && clock_.manual;
  const SimulationTiming use = timing != nullptr ? *timing : header_.timing;
  std::string made, error;
  bool existed = false;
  bool replaced = Build(units, use, manual, made, error);
  // Marked before the new file takes its place, and put in place while the
  // old one is locked: a process that reads without the lock sees the mark,
  // and one that waits for the lock finds the old file gone.
  sf::ClockSlot marked = clock_;
  marked.superseded = true;
  if (replaced && !WriteClock(marked)) {
    SharedFile::Remove(made);
    End();
    return false;
  }
  if (replaced && !SharedFile::Publish(made, settings_.path, true, existed, error)) {
    sf::ClockSlot unmarked = clock_;
    unmarked.superseded = false;
    WriteClock(unmarked);
    replaced = false;
  }
  End();
  if (!replaced) {
    Say(Named() + " cannot be replaced (" + error + "); the units stay as they were");
    return false;
  }
  Detach();
  settingsChecked_ = true;
  return Attach();
}

Owner FileUnitStore::Me() const {
  Owner owner;
  owner.pid = me_.pid;
  owner.start = me_.start;
  return owner;
}

bool FileUnitStore::Alive(const Owner& owner) {
  if (owner.pid == me_.pid && owner.start == me_.start) return true;
  return ProcessRunning(ProcessIdentity{owner.pid, owner.start});
}

}  // namespace qmx::sim
