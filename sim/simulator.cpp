#include "simulator.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

namespace qmx::sim {

namespace {

SimClock::RealTime RealNow() { return std::chrono::steady_clock::now(); }

}  // namespace

// One entry-point call: its fault check and its log line.
class Simulator::Call {
 public:
  using Outs = std::initializer_list<std::pair<std::string_view, std::int64_t>>;

  Call(Simulator& sim, EntryPoint entry) : sim_(sim), entry_(entry), line(sim.log_.Enabled(), NameOf(entry)) {
    if (sim.callTimeUs_ > 0) sim.clock_.Advance(sim.callTimeUs_);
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

Simulator::Simulator(Settings settings, std::FILE* logFile)
    : loadSettings_(std::move(settings)), clock_(loadSettings_.speed, RealNow()) {
  log_.SetFile(logFile);
  Reset();
}

void Simulator::Apply(const std::vector<UnitSetup>& units, const std::vector<FaultRule>& faults) {
  clock_.Restart(RealNow());
  const std::int64_t now = Now();
  units_.clear();
  units_.reserve(units.size());
  for (const UnitSetup& setup : units) units_.push_back(Attached{Unit(setup, loadSettings_.triggerPeriodMs, now)});
  handles_.fill(HandleSlot{});
  nextHandle_ = 1;
  faults_.clear();
  for (const FaultRule& rule : faults) faults_.push_back(ArmedFault{rule});
  log_.Clear();
}

bool Simulator::Configure(std::string_view units, std::string& error) {
  std::vector<UnitSetup> setups;
  const bool ok = ParseUnits(units, setups, error);
  Apply(ok ? setups : std::vector<UnitSetup>{}, {});
  return ok;
}

void Simulator::Reset() {
  clock_.SetManual(false, RealNow());
  callTimeUs_ = 0;
  Apply(loadSettings_.units, loadSettings_.faults);
  log_.Enable(!loadSettings_.logPath.empty());
}

std::int64_t Simulator::Now() const { return clock_.Now(RealNow()); }

void Simulator::UseManualClock(bool manual) { clock_.SetManual(manual, RealNow()); }

void Simulator::AdvanceClock(std::int64_t microseconds) { clock_.Advance(microseconds); }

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

Simulator::Attached* Simulator::FindAttached(std::int32_t serial) {
  for (Attached& attached : units_) {
    if (attached.unit.Serial() == serial) return &attached;
  }
  return nullptr;
}

const Unit* Simulator::FindUnit(std::int32_t serial) {
  Attached* attached = FindAttached(serial);
  if (attached == nullptr) return nullptr;
  attached->unit.AdvanceTo(Now());
  return &attached->unit;
}

bool Simulator::SendEdge(std::int32_t serial, bool rising) {
  Attached* attached = FindAttached(serial);
  if (attached == nullptr) return false;
  const std::int64_t now = Now();
  attached->unit.AdvanceTo(now);
  attached->unit.Edge(rising, now);
  return true;
}

bool Simulator::Unplug(std::int32_t serial) {
  Attached* attached = FindAttached(serial);
  if (attached == nullptr) return false;
  attached->plugged = false;
  // The handle stays allocated until it is closed, but nothing reaches the
  // unit through it any more.
  if (attached->handle != 0) handles_[attached->handle].dead = true;
  attached->handle = 0;
  return true;
}

bool Simulator::Plug(std::int32_t serial) {
  Attached* attached = FindAttached(serial);
  if (attached == nullptr) return false;
  attached->plugged = true;
  return true;
}

std::int32_t Simulator::Resolve(std::uint8_t handle, Unit*& unit, std::int64_t& now) {
  const HandleSlot& slot = handles_[handle];
  if (!slot.open) return kInvalidDevice;
  if (slot.dead) return kCommunication;
  unit = &units_[slot.unit].unit;
  now = Now();
  unit->AdvanceTo(now);
  return kOk;
}

std::int32_t Simulator::Resolve(std::uint8_t handle, Unit*& unit) {
  std::int64_t now = 0;
  return Resolve(handle, unit, now);
}

std::int32_t Simulator::OpenUnit(std::size_t index, std::uint8_t* handle) {
  // Handles go round 1..255, so a handle closed a moment ago is not handed
  // out again at once and a stale one is caught.
  std::uint8_t candidate = nextHandle_;
  for (int tries = 0; tries < 255; ++tries) {
    if (!handles_[candidate].open) {
      handles_[candidate] = HandleSlot{true, false, index};
      units_[index].handle = candidate;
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
  std::int32_t plugged = 0;
  for (const Attached& attached : units_) plugged += attached.plugged ? 1 : 0;
  *count = plugged;
  return call.Done(kOk, {{"count", *count}});
}

std::int32_t Simulator::GetSerialNumber(std::int32_t index, std::int32_t* serial) {
  Call call(*this, EntryPoint::kGetSerialNumber);
  call.line.Arg("index", index);
  if (call.Faulted()) return call.Injected();
  if (serial == nullptr) return call.Done(kBadParameter);
  // Indices run over the units that are plugged in.
  std::int32_t position = 0;
  for (const Attached& attached : units_) {
    if (!attached.plugged) continue;
    if (position++ == index) {
      *serial = attached.unit.Serial();
      return call.Done(kOk, {{"serial", *serial}});
    }
  }
  return call.Done(kInvalidDevice);
}

std::int32_t Simulator::Open(std::uint8_t* handle) {
  Call call(*this, EntryPoint::kOpen);
  if (call.Faulted()) return call.Injected();
  if (handle == nullptr) return call.Done(kBadParameter);
  bool anyPlugged = false;
  for (std::size_t i = 0; i < units_.size(); ++i) {
    if (!units_[i].plugged) continue;
    anyPlugged = true;
    if (units_[i].handle != 0) continue;
    const std::int32_t code = OpenUnit(i, handle);
    return code == kOk ? call.Done(kOk, {{"handle", *handle}}) : call.Done(code);
  }
  return call.Done(anyPlugged ? kCannotOpen : kNoDevice);
}

std::int32_t Simulator::OpenBySerialNumber(std::int32_t serial, std::uint8_t* handle) {
  Call call(*this, EntryPoint::kOpenBySerialNumber);
  call.line.Arg("serial", serial);
  if (call.Faulted()) return call.Injected();
  if (handle == nullptr) return call.Done(kBadParameter);
  Attached* attached = FindAttached(serial);
  if (attached == nullptr || !attached->plugged) return call.Done(kNoDevice);
  if (attached->handle != 0) return call.Done(kCannotOpen);
  const std::int32_t code = OpenUnit(static_cast<std::size_t>(attached - units_.data()), handle);
  return code == kOk ? call.Done(kOk, {{"handle", *handle}}) : call.Done(code);
}

std::int32_t Simulator::Close(std::uint8_t handle) {
  Call call(*this, EntryPoint::kClose);
  call.line.Arg("handle", handle);
  if (call.Faulted()) return call.Injected();
  HandleSlot& slot = handles_[handle];
  if (!slot.open) return call.Done(kInvalidDevice);
  // A handle whose unit was unplugged is released all the same, so that the
  // unit can be opened again once it is back; the unit could not be told.
  const bool dead = slot.dead;
  if (!dead) units_[slot.unit].handle = 0;
  slot = HandleSlot{};
  return call.Done(dead ? kCommunication : kOk);
}

std::int32_t Simulator::GetStatus(std::uint8_t handle, std::uint8_t* status, std::uint8_t* detail) {
  Call call(*this, EntryPoint::kGetStatus);
  call.line.Arg("handle", handle);
  if (call.Faulted()) return call.Injected();
  Unit* unit = nullptr;
  std::int32_t code = Resolve(handle, unit);
  if (code == kOk && (status == nullptr || detail == nullptr)) code = kBadParameter;
  if (code != kOk) return call.Done(code);
  *status = unit->Status();
  *detail = 0;
  return call.Done(kOk, {{"status", *status}, {"detail", *detail}});
}

std::int32_t Simulator::GetOutputMode(std::uint8_t handle, std::uint8_t* mode) {
  Call call(*this, EntryPoint::kGetOutputMode);
  call.line.Arg("handle", handle);
  if (call.Faulted()) return call.Injected();
  Unit* unit = nullptr;
  std::int32_t code = Resolve(handle, unit);
  if (code == kOk && mode == nullptr) code = kBadParameter;
  if (code != kOk) return call.Done(code);
  *mode = unit->Mode();
  return call.Done(kOk, {{"mode", *mode}});
}

std::int32_t Simulator::SetOutputMode(std::uint8_t handle, std::uint8_t mode) {
  Call call(*this, EntryPoint::kSetOutputMode);
  call.line.Arg("handle", handle);
  call.line.Arg("mode", mode);
  if (call.Faulted()) return call.Injected();
  Unit* unit = nullptr;
  std::int32_t code = Resolve(handle, unit);
  if (code == kOk) code = unit->SetMode(mode);
  return call.Done(code);
}

std::int32_t Simulator::DirectOutput(std::uint8_t handle, double volts) {
  Call call(*this, EntryPoint::kDirectOutput);
  call.line.Arg("handle", handle);
  call.line.ArgVolts("volts", volts);
  if (call.Faulted()) return call.Injected();
  Unit* unit = nullptr;
  std::int32_t code = Resolve(handle, unit);
  if (code == kOk) code = unit->DirectOutput(volts);
  return call.Done(code);
}

std::int32_t Simulator::GetStepTime(std::uint8_t handle, std::int32_t* ms) {
  Call call(*this, EntryPoint::kGetStepTime);
  call.line.Arg("handle", handle);
  if (call.Faulted()) return call.Injected();
  Unit* unit = nullptr;
  std::int32_t code = Resolve(handle, unit);
  if (code == kOk && ms == nullptr) code = kBadParameter;
  if (code != kOk) return call.Done(code);
  *ms = static_cast<std::int32_t>(unit->StepTimeMs());
  return call.Done(kOk, {{"ms", *ms}});
}

std::int32_t Simulator::SetStepTime(std::uint8_t handle, std::uint32_t ms) {
  Call call(*this, EntryPoint::kSetStepTime);
  call.line.Arg("handle", handle);
  call.line.Arg("ms", ms);
  if (call.Faulted()) return call.Injected();
  Unit* unit = nullptr;
  std::int32_t code = Resolve(handle, unit);
  if (code == kOk) code = unit->SetStepTime(ms);
  return call.Done(code);
}

std::int32_t Simulator::GetStepCount(std::uint8_t handle, std::int32_t* count) {
  Call call(*this, EntryPoint::kGetStepCount);
  call.line.Arg("handle", handle);
  if (call.Faulted()) return call.Injected();
  Unit* unit = nullptr;
  std::int32_t code = Resolve(handle, unit);
  if (code == kOk && count == nullptr) code = kBadParameter;
  if (code != kOk) return call.Done(code);
  *count = unit->StepCount();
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
  Unit* unit = nullptr;
  std::int32_t code = Resolve(handle, unit);
  if (code == kOk) code = unit->WriteSteps(volts, count);
  return call.Done(code);
}

std::int32_t Simulator::ReadStepCounter(std::uint8_t handle, std::int32_t* counter) {
  Call call(*this, EntryPoint::kReadStepCounter);
  call.line.Arg("handle", handle);
  if (call.Faulted()) return call.Injected();
  Unit* unit = nullptr;
  std::int32_t code = Resolve(handle, unit);
  if (code == kOk && counter == nullptr) code = kBadParameter;
  if (code != kOk) return call.Done(code);
  *counter = unit->Counter();
  return call.Done(kOk, {{"counter", *counter}});
}

std::int32_t Simulator::Start(std::uint8_t handle) {
  Call call(*this, EntryPoint::kStart);
  call.line.Arg("handle", handle);
  if (call.Faulted()) return call.Injected();
  Unit* unit = nullptr;
  std::int64_t now = 0;
  std::int32_t code = Resolve(handle, unit, now);
  if (code == kOk) code = unit->Start(now);
  return call.Done(code);
}

std::int32_t Simulator::Cancel(std::uint8_t handle) {
  Call call(*this, EntryPoint::kCancel);
  call.line.Arg("handle", handle);
  if (call.Faulted()) return call.Injected();
  Unit* unit = nullptr;
  const std::int32_t code = Resolve(handle, unit);
  if (code == kOk) unit->Cancel();
  return call.Done(code);
}

}  // namespace qmx::sim
