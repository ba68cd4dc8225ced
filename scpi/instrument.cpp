/*
 * Keeps what the sessions of one server share: the library binding, the unit records and the unit
 * locks. The constructor settles the library names and tries to bind once, keeping any failure as
 * text. The maps and the session counter are guarded by registry_, while calls on a unit are
 * guarded by its record's own mutex.
 */
#include "scpi/instrument.h"

#include "platform/library_loader.h"
#include "scpi/instrument_state.h"
#include "scpi/unit_calls.h"

namespace qmx::scpi {

namespace {

std::string OrDefault(const std::string& name, const char* fallback) { return name.empty() ? fallback : name; }

}  // namespace

// Members are initialised in the order the class declares them, so both library names must stay
// declared ahead of binding_, which is built from them.
InstrumentState::InstrumentState(Instrument::Options options)
    : options_(std::move(options)),
      driverLibrary_(OrDefault(options_.driverLibrary, kDriverLibraryFile)),
      deviceLibrary_(OrDefault(options_.deviceLibrary, kDeviceLibraryFile)),
      binding_(driverLibrary_, deviceLibrary_) {
  if (const SessionError error = binding_.Bind(); error.Failed()) {
    bindFailure_ = SessionErrorText(error, 0).detail;
  }
}

InstrumentState::~InstrumentState() = default;

UnitRecord& InstrumentState::Record(std::int32_t serial) {
  std::lock_guard<std::mutex> guard(registry_);
  std::unique_ptr<UnitRecord>& record = records_[serial];
  if (!record) record = std::make_unique<UnitRecord>();
  // Records are never erased, so the reference outlives the guard.
  return *record;
}

std::uint64_t InstrumentState::NewSessionId() {
  std::lock_guard<std::mutex> guard(registry_);
  return ++lastSessionId_;
}

bool InstrumentState::RequestLock(std::int32_t serial, std::uint64_t session) {
  std::lock_guard<std::mutex> guard(registry_);
  // try_emplace leaves an existing owner in place. Requests are not counted: however often the
  // holder asks, one ReleaseLock frees the unit.
  auto [it, inserted] = lockOwners_.try_emplace(serial, session);
  return inserted || it->second == session;
}

void InstrumentState::ReleaseLock(std::int32_t serial, std::uint64_t session) {
  std::lock_guard<std::mutex> guard(registry_);
  const auto it = lockOwners_.find(serial);
  if (it != lockOwners_.end() && it->second == session) lockOwners_.erase(it);
}

void InstrumentState::ReleaseLocks(std::uint64_t session) {
  std::lock_guard<std::mutex> guard(registry_);
  std::erase_if(lockOwners_, [session](const auto& entry) { return entry.second == session; });
}

std::uint64_t InstrumentState::LockOwner(std::int32_t serial) {
  std::lock_guard<std::mutex> guard(registry_);
  const auto it = lockOwners_.find(serial);
  return it == lockOwners_.end() ? 0 : it->second;
}

Instrument::Instrument(Options options) : state_(std::make_unique<InstrumentState>(std::move(options))) {}

Instrument::~Instrument() = default;

const std::string& Instrument::BindFailure() const { return state_->BindFailure(); }

}  // namespace qmx::scpi
