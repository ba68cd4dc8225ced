/*
 * Gives a front end one object that binds the libraries, finds or opens a unit, and releases both
 * at the end. Listing and opening go through Bind first, so callers need not call it themselves.
 * Open settles on a serial, closes a unit still held, and hands over to OpenRetrying, which Reopen
 * shares. Failures come back as a SessionError, or as the plain UnitCallResult from Close and
 * Reopen.
 */
#include "device/unit_session.h"

#include <thread>
#include <utility>

#include "core/limits.h"
#include "device/result_text.h"

namespace qmx {

namespace {

SessionError Refused(const UnitCallResult& call, std::string message) {
  return {SessionFailure::kRefused, std::move(message), call, {}};
}

std::string UnitPrefix(std::int32_t serial) { return "unit " + std::to_string(serial) + ": "; }

}  // namespace

UnitSession::UnitSession() : UnitSession(kDriverLibraryFile, kDeviceLibraryFile) {}

// library_ keeps references to module_ and api_. Both are declared before it, so they are
// constructed earlier and destroyed later.
UnitSession::UnitSession(std::string driverFile, std::string deviceFile)
    : driverFile_(std::move(driverFile)), library_(module_, api_, std::move(deviceFile)) {}

// The unit is closed first because closing calls through the table, which FreeDeviceLibrary
// empties.
UnitSession::~UnitSession() {
  Close();
  library_.FreeDeviceLibrary();
}

SessionError UnitSession::Bind() {
  // module_ is set by library_ through its reference, so non-null means the device library is
  // already bound and the driver probe can be skipped.
  if (module_ != nullptr) return {};
  std::string reason;
  if (!ProbeDriverLibrary(driverFile_, reason)) {
    return {SessionFailure::kNotInstalled, std::string(kInstallErrorText) + ": " + reason, {}, {}};
  }
  if (!library_.LoadDeviceLibrary()) {
    return {SessionFailure::kNotInstalled, std::string(kInstallErrorText) + ": " + library_.FailureReason(), {}, {}};
  }
  return {};
}

SessionError UnitSession::ListSerials(std::vector<std::int32_t>& serials) {
  serials.clear();
  if (SessionError error = Bind(); error.Failed()) return error;
  const UnitCallResult result = ReadSerialNumbers(api_, limits::kMaxUnits, serials);
  if (result.Failed()) return Refused(result, ResultText(result.code));
  return {};
}

SessionError UnitSession::Open(std::optional<std::int32_t> serial, std::chrono::milliseconds retryFor) {
  if (SessionError error = Bind(); error.Failed()) return error;
  if (!serial) {
    std::vector<std::int32_t> serials;
    if (SessionError error = ListSerials(serials); error.Failed()) return error;
    if (serials.empty()) return {SessionFailure::kNoUnit, "no unit is attached", {}, {}};
    if (serials.size() > 1) {
      std::string list;
      // Serials 101 and 205 become "101, 205"; the separator is added only once the list has text.
      for (const std::int32_t s : serials) list += (list.empty() ? "" : ", ") + std::to_string(s);
      return {SessionFailure::kUnitNotChosen, "several units are attached (" + list + ")", {}, std::move(serials)};
    }
    serial = serials.front();
  }
  // A unit still open here is let go first: a session holds one unit.
  Close();
  // The result of the close above is not examined, so a refused close does not prevent this
  // attempt.
  if (const UnitCallResult result = OpenRetrying(*serial, retryFor); result.Failed()) {
    return Refused(result, UnitPrefix(*serial) + ResultText(result.code));
  }
  return {};
}

UnitCallResult UnitSession::OpenRetrying(std::int32_t serial, std::chrono::milliseconds retryFor) {
  // The deadline is tested after an attempt, so even a retryFor of 0 makes one. With 300 ms,
  // attempts follow about 20 ms apart, and the last may start slightly past the deadline because
  // of the sleep.
  const auto giveUpAt = std::chrono::steady_clock::now() + retryFor;
  while (true) {
    std::uint8_t handle = 0;
    // The qmx:: prefix is needed: inside the class, the member OpenUnit hides the free function of
    // that name.
    const UnitCallResult result = qmx::OpenUnit(api_, serial, handle);
    if (result.Ok()) {
      unit_.emplace(api_, handle);
      serial_ = serial;
      return result;
    }
    // Only kResultCannotOpen is worth waiting for, as another holder may let go; other codes
    // return immediately.
    if (result.code != kResultCannotOpen || std::chrono::steady_clock::now() >= giveUpAt) return result;
    std::this_thread::sleep_for(kOpenRetryEvery);
  }
}

UnitCallResult UnitSession::Close() {
  if (!unit_) return CallResult(entry_names::kClose, kResultSuccess);
  const UnitCallResult result = unit_->Close();
  // The Unit is dropped even after a refusal, so the destructor or a second Close does not use the
  // same handle again.
  unit_.reset();
  return result;
}

UnitCallResult UnitSession::Reopen(std::chrono::milliseconds retryFor) {
  if (unit_) return CallResult(entry_names::kOpenBySerialNumber, kResultSuccess);
  // Only a session that opened a unit (and so bound the library) reopens one.
  if (module_ == nullptr) return CallResult(entry_names::kOpenBySerialNumber, kResultDeviceNotFound);
  return OpenRetrying(serial_, retryFor);
}

}  // namespace qmx
