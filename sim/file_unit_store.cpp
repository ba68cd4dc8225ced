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

}  // namespace

double FileUnitStore::BankValues::At(std::int32_t index) {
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

bool FileUnitStore::Begin() {
  healthy_ = true;
  refuseAtEnd_ = false;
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
    if (!file_.Lock()) {
      Say(Named() + " cannot be locked (" + file_.LastError() + "); the call fails");
      Detach();
      return false;
    }
    if (!file_.Unlinked()) {
      locked_ = true;
      ++session_;
      clockRead_ = false;
      return true;
    }
    // Removed or replaced by another process: go over to the file now there.
    file_.Unlock();
    Detach();
  }
  Say(Named() + " is replaced again and again; the call fails");
  return false;
}

void FileUnitStore::End() {
  if (locked_) file_.Unlock();
  locked_ = false;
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
      // file takes its place, while its lock keeps others waiting.
      const bool made = Create(true, settings_.units, settings_.timing, false, existed, error);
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
  if (!ReadClock(clock_)) {
    why = healthy_ ? "is damaged (the clock's state fails its checksum)" : "cannot be read (" + file_.LastError() + ")";
    return false;
  }
  clockRead_ = true;

  const std::size_t count = header.unitCount;
  scratch_.resize(count * 2 * sf::kUnitSlotSize);
  if (count > 0 && !file_.ReadAt(sf::Layout::UnitsOffset(), scratch_.data(), scratch_.size())) {
    why = "cannot be read (" + file_.LastError() + ")";
    return false;
  }
  serials_.assign(count, 0);
  inForce_.assign(count, SlotInForce{});
  std::set<std::int32_t> seen;
  std::vector<double> values;
  for (std::size_t i = 0; i < count; ++i) {
    UnitRecord record;
    if (!ReadUnitSlots(i, scratch_.data() + i * 2 * sf::kUnitSlotSize, record)) {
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

bool FileUnitStore::Create(bool replaceExisting, const std::vector<UnitSetup>& units, const SimulationTiming& timing,
                           bool manual, bool& existed, std::string& error) {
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

  SharedFile made;
  std::string madePath;
  if (!made.CreateBeside(settings_.path, madePath)) {
    error = made.LastError();
    return false;
  }
  bool written = made.WriteAt(0, head.data(), head.size());
  for (std::size_t i = 0; written && i < units.size(); ++i) {
    const std::vector<double>& steps = units[i].steps;
    if (!steps.empty()) written = made.WriteAt(layout.BankOffset(i, 0), steps.data(), steps.size() * sizeof(double));
  }
  written = written && made.SetSize(layout.FileSize()) && made.Flush();
  if (!written) {
    error = made.LastError();
    made.Close();
    SharedFile::Remove(madePath);
    return false;
  }
  made.Close();
  return SharedFile::Publish(madePath, settings_.path, replaceExisting, existed, error);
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

bool FileUnitStore::ReadClock(sf::ClockSlot& clock) {
  std::uint8_t bytes[2 * sf::kClockSlotSize];
  if (!file_.ReadAt(sf::Layout::ClockOffset(0), bytes, sizeof bytes)) {
    healthy_ = false;
    return false;
  }
  sf::ClockSlot slots[2];
  const bool valid0 = sf::DecodeClock(bytes, slots[0]);
  const bool valid1 = sf::DecodeClock(bytes + sf::kClockSlotSize, slots[1]);
  const int inForce = sf::InForce(valid0, slots[0], valid1, slots[1]);
  if (inForce < 0) return false;
  clock = slots[inForce];
  clockSlot_ = inForce;
  return true;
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

bool FileUnitStore::ReadUnitSlots(std::size_t index, const std::uint8_t* bytes, UnitRecord& record) {
  sf::UnitSlot slots[2];
  const bool valid0 = sf::DecodeUnit(bytes, slots[0]);
  const bool valid1 = sf::DecodeUnit(bytes + sf::kUnitSlotSize, slots[1]);
  const int inForce = sf::InForce(valid0, slots[0], valid1, slots[1]);
  if (inForce < 0) return false;
  record = slots[inForce].record;
  inForce_[index] = SlotInForce{inForce, slots[inForce].generation, session_};
  return true;
}

bool FileUnitStore::Read(std::size_t index, UnitRecord& record) {
  if (!healthy_) return false;
  std::uint8_t bytes[2 * sf::kUnitSlotSize];
  if (!file_.ReadAt(sf::Layout::UnitOffset(index, 0), bytes, sizeof bytes)) {
    Refuse("cannot be read (" + file_.LastError() + ")");
    return false;
  }
  if (!ReadUnitSlots(index, bytes, record) || record.state.serial != serials_[index]) {
    Refuse("is damaged (the state of unit " + std::to_string(serials_[index]) + " fails its checksum)");
    return false;
  }
  return true;
}

bool FileUnitStore::ReadAll(std::vector<UnitRecord>& records) {
  if (!healthy_) return false;
  const std::size_t count = serials_.size();
  records.resize(count);
  scratch_.resize(count * 2 * sf::kUnitSlotSize);
  if (count > 0 && !file_.ReadAt(sf::Layout::UnitsOffset(), scratch_.data(), scratch_.size())) {
    Refuse("cannot be read (" + file_.LastError() + ")");
    return false;
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (!ReadUnitSlots(i, scratch_.data() + i * 2 * sf::kUnitSlotSize, records[i]) ||
        records[i].state.serial != serials_[i]) {
      Refuse("is damaged (the state of unit " + std::to_string(serials_[i]) + " fails its checksum)");
      return false;
    }
  }
  return true;
}

bool FileUnitStore::Write(std::size_t index, const UnitRecord& record) {
  if (!healthy_) return false;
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
  if (!healthy_) return false;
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
  if (!healthy_) return false;
  if (count <= 0) return true;
  const std::size_t bytes = static_cast<std::size_t>(count) * sizeof(double);
  if (!file_.ReadAt(sf::Layout(header_.unitCount).BankOffset(index, record.bank), out, bytes)) {
    Refuse("cannot be read (" + file_.LastError() + ")");
    return false;
  }
  return true;
}

bool FileUnitStore::Now(std::int64_t& now) {
  if (!healthy_) return false;
  if (!clockRead_) {
    if (!ReadClock(clock_)) {
      Refuse(healthy_ ? "is damaged (the clock's state fails its checksum)"
                      : "cannot be read (" + file_.LastError() + ")");
      return false;
    }
    clockRead_ = true;
  }
  const SimClock clock(header_.timing.speed, clock_.manual, clock_.base, RealTimeOf(clock_.realBase));
  now = clock.Now(RealTimeOf(MonotonicNanoseconds()));
  return true;
}

bool FileUnitStore::SetManualClock(bool manual) {
  std::int64_t ignored = 0;
  if (!Now(ignored)) return false;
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
  if (!Now(ignored)) return false;
  SimClock clock(header_.timing.speed, clock_.manual, clock_.base, RealTimeOf(clock_.realBase));
  clock.Advance(microseconds);
  sf::ClockSlot next = clock_;
  next.base = clock.Base();
  return WriteClock(next);
}

bool FileUnitStore::Replace(const std::vector<UnitSetup>& units, const SimulationTiming* timing,
                            bool keepManualClock) {
  // A file that could not be used is never overwritten, not even here.
  if (!Begin()) return false;
  std::int64_t ignored = 0;
  if (!Now(ignored)) {
    End();
    return false;
  }
  const bool manual = keepManualClock && clock_.manual;
  const SimulationTiming use = timing != nullptr ? *timing : header_.timing;
  bool existed = false;
  std::string error;
  // Put in place while the old file is still locked, so that every other
  // process finishes its call on the old units and then finds the new ones.
  const bool made = Create(true, units, use, manual, existed, error);
  End();
  if (!made) {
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
