#include "simulator.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

#if defined(QMX42R_FAULT_INJECTION) && !defined(_WIN32)
#include <csignal>
#include <cstdlib>
#endif


namespace qmx::sim {

// One entry-point call: its fault check and its log line.
class Simulator::Call {
 public:
  using Outs = std::initializer_list<std::pair<std::string_view, std::int64_t>>;

  Call(Simulator& sim, EntryPoint entry) : sim_(sim), entry_(entry), line(sim.log_.Enabled(), NameOf(entry)) {
    // The clock is the store's, so the time a call takes is seen by every
    // process that shares it; it moves on before the call holds the units.
    if (sim.callTimeUs_ > 0) sim.AdvanceClock(sim.callTimeUs_);
  }

  // True when an injected fault replaces this call; return Injected() then.
  bool Faulted() { return sim_.TakeFault(entry_, faultCode_); }
  std::int32_t Injected() {
    line.Result(faultCode_);
    line.Injected();
    Record();
    return faultCode_;
  }
  std::int32_t Done(std::int32_t code, Outs outs = {}) {
    line.Result(code);
    for (const auto& [key, value] : outs) line.Out(key, value);
    Record();
    return code;
  }

 private:
  void Record() {
    if (line.Active()) sim_.log_.Append(line.Text());
  }

  Simulator& sim_;
  EntryPoint entry_;
  std::int32_t faultCode_ = 0;

 public:
  CallLine line;
};

// The store held for one call. When the units cannot be reached the call sees
// none attached.
class Simulator::Session {
 public:
  Session(Simulator& sim, UnitStore::Access access) : sim_(sim), reached_(sim.store_->Begin(access)) {
    sim.ForgetHandlesOfReplacedUnits();
  }
  ~Session() {
    if (reached_) sim_.store_->End();
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  bool Reached() const { return reached_; }

 private:
  Simulator& sim_;
  bool reached_;
};

Simulator::Simulator(Settings settings, std::FILE* logFile, std::unique_ptr<UnitStore> store)
    : loadSettings_(std::move(settings)), store_(std::move(store)), storeGeneration_(store_->Generation()) {
  log_.SetFile(logFile);
  for (const FaultRule& rule : loadSettings_.faults) faults_.push_back(ArmedFault{rule});
  log_.Enable(!loadSettings_.logPath.empty());
  SetCallDelays(loadSettings_.units);
}

void Simulator::SetCallDelays(const std::vector<UnitSetup>& setups) {
  callDelays_.clear();
  for (const UnitSetup& setup : setups) {
    if (setup.callDelayMs > 0) callDelays_.emplace_back(setup.serial, setup.callDelayMs);
  }
}

std::uint32_t Simulator::CallDelayMs(std::uint8_t handle) const {
  const HandleSlot& slot = handles_[handle];
  return slot.open ? slot.callDelayMs : 0;
}

std::uint32_t Simulator::CallDelayMsOfSerial(std::int32_t serial) const {
  for (const auto& [unit, ms] : callDelays_) {
    if (unit == serial) return ms;
  }
  return 0;
}

void Simulator::ForgetHandlesOfReplacedUnits() {
  if (store_->Generation() == storeGeneration_) return;
  storeGeneration_ = store_->Generation();
  handles_.fill(HandleSlot{});
  nextHandle_ = 1;
}

bool Simulator::Configure(std::string_view units, std::string& error) {
  std::vector<UnitSetup> setups;
  const bool ok = ParseUnits(units, setups, error);
  const bool replaced = store_->Replace(ok ? setups : std::vector<UnitSetup>{}, nullptr, true);
  ForgetHandlesOfReplacedUnits();
  SetCallDelays(ok ? setups : std::vector<UnitSetup>{});
  faults_.clear();
  log_.Clear();
  // A store that cannot replace its units has said why itself.
  if (ok && !replaced) error.clear();
  return ok && replaced;
}

void Simulator::Reset() {
  const SimulationTiming timing{loadSettings_.speed, loadSettings_.triggerPeriodMs};
  store_->Replace(loadSettings_.units, &timing, false);
  ForgetHandlesOfReplacedUnits();
  faults_.clear();
  for (const FaultRule& rule : loadSettings_.faults) faults_.push_back(ArmedFault{rule});
  log_.Clear();
  callTimeUs_ = 0;
  log_.Enable(!loadSettings_.logPath.empty());
  SetCallDelays(loadSettings_.units);
}

void Simulator::UseManualClock(bool manual) {
  Session session(*this, UnitStore::Access::kWrite);
  if (session.Reached()) store_->SetManualClock(manual);
}

void Simulator::AdvanceClock(std::int64_t microseconds) {
  Session session(*this, UnitStore::Access::kWrite);
  if (session.Reached()) store_->AdvanceClock(microseconds);
}

void Simulator::SetCallTime(std::int64_t microseconds) {
  constexpr std::int64_t kMaxCallTimeUs = 10'000'000;
  callTimeUs_ = std::clamp<std::int64_t>(microseconds, 0, kMaxCallTimeUs);
}

bool Simulator::TakeFault(EntryPoint entry, std::int32_t& code) {
  bool fired = false;
  for (std::size_t i = 0; i < faults_.size();) {
    ArmedFault& fault = faults_[i];
    if (fault.rule.entryPoint != entry) {
      ++i;
      continue;
    }
    if (fault.calls < fault.rule.kthCall) ++fault.calls;
    const bool due = fault.calls == fault.rule.kthCall;
    if (due && !fired) {
      // The rule armed first decides; every rule counts the call.
      fired = true;
      code = fault.rule.code;
    }
    if (due && !fault.rule.persistent) {
      faults_.erase(faults_.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    ++i;
  }
  return fired;
}

bool Simulator::InjectFault(std::string_view entryPoint, std::int32_t code, std::int32_t kthCall, bool persistent) {
  FaultRule rule;
  if (!FindEntryPoint(entryPoint, rule.entryPoint) || code == 0 || kthCall < 1) return false;
  rule.code = code;
  rule.kthCall = kthCall;
  rule.persistent = persistent;
  faults_.push_back(ArmedFault{rule});
  return true;
}

bool Simulator::FindIndex(std::int32_t serial, std::size_t& index) const {
  for (std::size_t i = 0; i < store_->Count(); ++i) {
    if (store_->SerialAt(i) == serial) {
      index = i;
      return true;
    }
  }
  return false;
}

Owner Simulator::HandleOwner(std::uint8_t handle) const {
  Owner owner = store_->Me();
  owner.opening = handles_[handle].opening;
  owner.handle = handle;
  return owner;
}

std::int32_t Simulator::Unreached(std::uint8_t handle) {
  // Units replaced since the call began take the handle with them.
  ForgetHandlesOfReplacedUnits();
  return handles_[handle].open ? kCommunication : kInvalidDevice;
}

bool Simulator::BringUpToNow(Target& target) {
  // A tentative look stands only if bringing the unit up to now changes
  // nothing; otherwise the units are held and the unit read again.
  for (;;) {
    if (!store_->Read(target.index, target.record) || !store_->Now(target.now)) return false;
    target.unit = Unit(target.record.state);
    target.unit.AdvanceTo(target.now, store_->Values(target.index, target.record));
    if (!store_->Tentative()) return true;
    if (!store_->StepValuesAsked() && target.unit.State().SameApartFromTime(target.record.state)) return true;
    if (!store_->Hold()) return false;
  }
}

bool Simulator::Reach(const Session& session, std::int32_t serial, Target& target) {
  if (!session.Reached()) return false;
  const std::uint64_t generation = store_->Generation();
  if (FindIndex(serial, target.index) && BringUpToNow(target)) return true;
  // Units replaced meanwhile: the serial number may name one of the new.
  return store_->Generation() != generation && FindIndex(serial, target.index) && BringUpToNow(target);
}

std::int32_t Simulator::Resolve(const Session& session, std::uint8_t handle, Target& target) {
  const HandleSlot& slot = handles_[handle];
  if (!slot.open) return kInvalidDevice;
  if (!session.Reached()) return kCommunication;
  target.index = slot.unit;
  if (!BringUpToNow(target)) return Unreached(handle);
  // Nothing reaches the unit through a handle of an earlier opening: it was
  // unplugged since, or its units were replaced.
  if (!(target.record.owner == HandleOwner(handle))) return kCommunication;
  return kOk;
}

std::int32_t Simulator::Commit(Target& target, std::int32_t code) {
  if (!store_->Healthy()) return kCommunication;
  const bool changed = target.recordChanged || !target.unit.State().SameApartFromTime(target.record.state);
  // Bringing a unit up to a later time changes nothing but its time unless
  // an event fell in between; then the record is left as it is, which for a
  // shared store saves a write per status call.
  if (!changed) return code;
  target.record.state = target.unit.State();
  if (!store_->Write(target.index, target.record)) return kCommunication;
  return code;
}

bool Simulator::SendEdge(std::int32_t serial, bool rising) {
  Session session(*this, UnitStore::Access::kWrite);
  Target target;
  if (!Reach(session, serial, target)) return false;
  target.unit.Edge(rising, target.now, store_->Values(target.index, target.record));
  return Commit(target, kOk) == kOk;
}

bool Simulator::Unplug(std::int32_t serial) {
  Session session(*this, UnitStore::Access::kWrite);
  Target target;
  if (!Reach(session, serial, target)) return false;
  target.record.plugged = false;
  // A handle that had it open stays allocated until it is closed, but
  // nothing reaches the unit through it any more.
  target.record.owner = Owner{};
  target.recordChanged = true;
  return Commit(target, kOk) == kOk;
}

bool Simulator::Plug(std::int32_t serial) {
  Session session(*this, UnitStore::Access::kWrite);
  Target target;
  if (!Reach(session, serial, target)) return false;
  target.record.plugged = true;
  target.recordChanged = true;
  return Commit(target, kOk) == kOk;
}

bool Simulator::Inspect(std::int32_t serial, UnitState& state) {
  Session session(*this, UnitStore::Access::kRead);
  Target target;
  if (!Reach(session, serial, target) || Commit(target, kOk) != kOk) return false;
  state = target.unit.State();
  return true;
}

bool Simulator::StepMemory(std::int32_t serial, double* buffer, std::int32_t capacity, std::int32_t& count) {
  Session session(*this, UnitStore::Access::kWrite);
  Target target;
  if (!Reach(session, serial, target) || Commit(target, kOk) != kOk) return false;
  const std::int32_t stored = target.unit.StepCount();
  if (!store_->CopySteps(target.index, target.record, buffer, std::min(stored, capacity))) return false;
  count = stored;
  return true;
}

std::int32_t Simulator::OpenUnit(std::size_t index, UnitRecord& record, std::uint8_t* handle) {
  // Handles go round 1..255, so a handle closed a moment ago is not handed
  // out again at once and a stale one is caught.
  std::uint8_t candidate = nextHandle_;
  for (int tries = 0; tries < 255; ++tries) {
    if (!handles_[candidate].open) {
      record.openings += 1;
      Owner owner = store_->Me();
      owner.opening = record.openings;
      owner.handle = candidate;
      record.owner = owner;
      if (!store_->Healthy() || !store_->Write(index, record)) return kCommunication;
      handles_[candidate] = HandleSlot{true, index, record.openings, CallDelayMsOfSerial(record.state.serial)};
      nextHandle_ = candidate == 255 ? 1 : static_cast<std::uint8_t>(candidate + 1);
      *handle = candidate;
      return kOk;
    }
    candidate = candidate == 255 ? 1 : static_cast<std::uint8_t>(candidate + 1);
  }
  return kCannotOpen;
}

std::int32_t Simulator::GetNumberOfDevices(std::int32_t* count) {
  Call call(*this, EntryPoint::kGetNumberOfDevices);
  if (call.Faulted()) return call.Injected();
  if (count == nullptr) return call.Done(kBadParameter);
  Session session(*this, UnitStore::Access::kRead);
  std::int32_t plugged = 0;
  if (session.Reached()) {
    if (!store_->ReadAll(records_)) return call.Done(kCommunication);
    for (const UnitRecord& record : records_) plugged += record.plugged ? 1 : 0;
  }
  *count = plugged;
  return call.Done(kOk, {{"count", *count}});
}

std::int32_t Simulator::GetSerialNumber(std::int32_t index, std::int32_t* serial) {
  Call call(*this, EntryPoint::kGetSerialNumber);
  call.line.Arg("index", index);
  if (call.Faulted()) return call.Injected();
  if (serial == nullptr) return call.Done(kBadParameter);
  Session session(*this, UnitStore::Access::kRead);
  if (!session.Reached()) return call.Done(kInvalidDevice);
  if (!store_->ReadAll(records_)) return call.Done(kCommunication);
  // Indices run over the units that are plugged in.
  std::int32_t position = 0;
  for (const UnitRecord& record : records_) {
    if (!record.plugged) continue;
    if (position++ == index) {
      *serial = record.state.serial;
      return call.Done(kOk, {{"serial", *serial}});
    }
  }
  return call.Done(kInvalidDevice);
}

std::int32_t Simulator::Open(std::uint8_t* handle) {
  Call call(*this, EntryPoint::kOpen);
  if (call.Faulted()) return call.Injected();
  if (handle == nullptr) return call.Done(kBadParameter);
  Session session(*this, UnitStore::Access::kWrite);
  if (!session.Reached()) return call.Done(kNoDevice);
  if (!store_->ReadAll(records_)) return call.Done(kCommunication);
  bool anyPlugged = false;
  for (std::size_t i = 0; i < records_.size(); ++i) {
    UnitRecord& record = records_[i];
    if (!record.plugged) continue;
    anyPlugged = true;
    // A unit is open while its owner's process runs; one whose owner has
    // ended is free again.
    if (record.owner.handle != 0 && store_->Alive(record.owner)) continue;
    const std::int32_t code = OpenUnit(i, record, handle);
    return code == kOk ? call.Done(kOk, {{"handle", *handle}}) : call.Done(code);
  }
  return call.Done(anyPlugged ? kCannotOpen : kNoDevice);
}

std::int32_t Simulator::OpenBySerialNumber(std::int32_t serial, std::uint8_t* handle) {
  Call call(*this, EntryPoint::kOpenBySerialNumber);
  call.line.Arg("serial", serial);
  if (call.Faulted()) return call.Injected();
  if (handle == nullptr) return call.Done(kBadParameter);
  Session session(*this, UnitStore::Access::kWrite);
  std::size_t index = 0;
  if (!session.Reached() || !FindIndex(serial, index)) return call.Done(kNoDevice);
  UnitRecord record;
  if (!store_->Read(index, record)) return call.Done(kCommunication);
  if (!record.plugged) return call.Done(kNoDevice);
  if (record.owner.handle != 0 && store_->Alive(record.owner)) return call.Done(kCannotOpen);
  const std::int32_t code = OpenUnit(index, record, handle);
  return code == kOk ? call.Done(kOk, {{"handle", *handle}}) : call.Done(code);
}

std::int32_t Simulator::Close(std::uint8_t handle) {
  Call call(*this, EntryPoint::kClose);
  call.line.Arg("handle", handle);
  if (call.Faulted()) return call.Injected();
  Session session(*this, UnitStore::Access::kWrite);
  HandleSlot& slot = handles_[handle];
  if (!slot.open) return call.Done(kInvalidDevice);
  // A handle whose unit was unplugged (or cannot be reached) is released all
  // the same, so that the unit can be opened again once it is back; the unit
  // could not be told.
  UnitRecord record;
  std::int32_t code = kCommunication;
  if (session.Reached() && store_->Read(slot.unit, record) && record.owner == HandleOwner(handle)) {
    record.owner = Owner{};
    code = store_->Healthy() && store_->Write(slot.unit, record) ? kOk : kCommunication;
  }
  slot = HandleSlot{};
  return call.Done(code);
}

std::int32_t Simulator::GetStatus(std::uint8_t handle, std::uint8_t* status, std::uint8_t* detail) {
  Call call(*this, EntryPoint::kGetStatus);
  call.line.Arg("handle", handle);
  if (call.Faulted()) return call.Injected();
  Session session(*this, UnitStore::Access::kRead);
  Target target;
  std::int32_t code = Resolve(session, handle, target);
  if (code == kOk && (status == nullptr || detail == nullptr)) code = kBadParameter;
  if (code != kOk) return call.Done(code);
  if (Commit(target, kOk) != kOk) return call.Done(kCommunication);
  *status = target.unit.Status();
  *detail = 0;
  return call.Done(kOk, {{"status", *status}, {"detail", *detail}});
}

std::int32_t Simulator::GetOutputMode(std::uint8_t handle, std::uint8_t* mode) {
  Call call(*this, EntryPoint::kGetOutputMode);
  call.line.Arg("handle", handle);
  if (call.Faulted()) return call.Injected();
  Session session(*this, UnitStore::Access::kRead);
  Target target;
  std::int32_t code = Resolve(session, handle, target);
  if (code == kOk && mode == nullptr) code = kBadParameter;
  if (code != kOk) return call.Done(code);
  if (Commit(target, kOk) != kOk) return call.Done(kCommunication);
  *mode = target.unit.Mode();
  return call.Done(kOk, {{"mode", *mode}});
}

std::int32_t Simulator::SetOutputMode(std::uint8_t handle, std::uint8_t mode) {
  Call call(*this, EntryPoint::kSetOutputMode);
  call.line.Arg("handle", handle);
  call.line.Arg("mode", mode);
  if (call.Faulted()) return call.Injected();
  Session session(*this, UnitStore::Access::kWrite);
  Target target;
  std::int32_t code = Resolve(session, handle, target);
  if (code == kOk) code = Commit(target, target.unit.SetMode(mode));
  return call.Done(code);
}

std::int32_t Simulator::DirectOutput(std::uint8_t handle, double volts) {
  Call call(*this, EntryPoint::kDirectOutput);
  call.line.Arg("handle", handle);
  call.line.ArgVolts("volts", volts);
  if (call.Faulted()) return call.Injected();
  Session session(*this, UnitStore::Access::kWrite);
  Target target;
  std::int32_t code = Resolve(session, handle, target);
  if (code == kOk) code = Commit(target, target.unit.DirectOutput(volts));
  return call.Done(code);
}

std::int32_t Simulator::GetStepTime(std::uint8_t handle, std::int32_t* ms) {
  Call call(*this, EntryPoint::kGetStepTime);
  call.line.Arg("handle", handle);
  if (call.Faulted()) return call.Injected();
  Session session(*this, UnitStore::Access::kRead);
  Target target;
  std::int32_t code = Resolve(session, handle, target);
  if (code == kOk && ms == nullptr) code = kBadParameter;
  if (code != kOk) return call.Done(code);
  if (Commit(target, kOk) != kOk) return call.Done(kCommunication);
  *ms = static_cast<std::int32_t>(target.unit.StepTimeMs());
  return call.Done(kOk, {{"ms", *ms}});
}

std::int32_t Simulator::SetStepTime(std::uint8_t handle, std::uint32_t ms) {
  Call call(*this, EntryPoint::kSetStepTime);
  call.line.Arg("handle", handle);
  call.line.Arg("ms", ms);
  if (call.Faulted()) return call.Injected();
  Session session(*this, UnitStore::Access::kWrite);
  Target target;
  std::int32_t code = Resolve(session, handle, target);
  if (code == kOk) code = Commit(target, target.unit.SetStepTime(ms));
  return call.Done(code);
}

std::int32_t Simulator::GetStepCount(std::uint8_t handle, std::int32_t* count) {
  Call call(*this, EntryPoint::kGetStepCount);
  call.line.Arg("handle", handle);
  if (call.Faulted()) return call.Injected();
  Session session(*this, UnitStore::Access::kRead);
  Target target;
  std::int32_t code = Resolve(session, handle, target);
  if (code == kOk && count == nullptr) code = kBadParameter;
  if (code != kOk) return call.Done(code);
  if (Commit(target, kOk) != kOk) return call.Done(kCommunication);
  *count = target.unit.StepCount();
  return call.Done(kOk, {{"count", *count}});
}

std::int32_t Simulator::WriteStepMemory(std::uint8_t handle, const double* volts, std::int32_t count) {
  Call call(*this, EntryPoint::kWriteStepMemory);
  call.line.Arg("handle", handle);
  // The values are read only when the count is one the unit accepts: a
  // bogus count must not make the log read past the caller's buffer.
  call.line.ArgVoltsList("volts", volts, count, count >= 1 && count <= kMaxSteps);
  call.line.Arg("count", count);
  if (call.Faulted()) return call.Injected();
  Session session(*this, UnitStore::Access::kWrite);
  Target target;
  std::int32_t code = Resolve(session, handle, target);
  if (code != kOk) return call.Done(code);
  code = target.unit.WriteSteps(volts, count);
  // The values are kept before the record that names them is written, so
  // that a process that dies in between leaves the old sequence whole.
  if (code == kOk) {
    if (!store_->StoreSteps(target.index, target.record, volts, count)) return call.Done(kCommunication);
#if defined(QMX42R_FAULT_INJECTION) && !defined(_WIN32)
    // A test build's test stops the writer here, between the values and the
    // record, to kill it in the middle of a write for certain.
    if (std::getenv("QMX42R_SIM_TEST_STOP_MID_WRITE") != nullptr) std::raise(SIGSTOP);
#endif
    // The record now names the new values even where the unit's state
    // stayed as it was (as many values as before, the same status).
    target.recordChanged = true;
  }
  return call.Done(Commit(target, code));
}

std::int32_t Simulator::ReadStepCounter(std::uint8_t handle, std::int32_t* counter) {
  Call call(*this, EntryPoint::kReadStepCounter);
  call.line.Arg("handle", handle);
  if (call.Faulted()) return call.Injected();
  Session session(*this, UnitStore::Access::kRead);
  Target target;
  std::int32_t code = Resolve(session, handle, target);
  if (code == kOk && counter == nullptr) code = kBadParameter;
  if (code != kOk) return call.Done(code);
  if (Commit(target, kOk) != kOk) return call.Done(kCommunication);
  *counter = target.unit.Counter();
  return call.Done(kOk, {{"counter", *counter}});
}

std::int32_t Simulator::Start(std::uint8_t handle) {
  Call call(*this, EntryPoint::kStart);
  call.line.Arg("handle", handle);
  if (call.Faulted()) return call.Injected();
  Session session(*this, UnitStore::Access::kWrite);
  Target target;
  std::int32_t code = Resolve(session, handle, target);
  if (code == kOk) code = Commit(target, target.unit.Start(target.now, store_->Values(target.index, target.record)));
  return call.Done(code);
}

std::int32_t Simulator::Cancel(std::uint8_t handle) {
  Call call(*this, EntryPoint::kCancel);
  call.line.Arg("handle", handle);
  if (call.Faulted()) return call.Injected();
  Session session(*this, UnitStore::Access::kWrite);
  Target target;
  std::int32_t code = Resolve(session, handle, target);
  if (code == kOk) {
    target.unit.Cancel();
    code = Commit(target, kOk);
  }
  return call.Done(code);
}

}  // namespace qmx::sim
