/*
 * Holds the connection to one unit at a time, on top of the device library. Bind comes first,
 * since the other calls go through the library it loads; Open then picks a unit and remembers its
 * serial number. Close gives up the handle but keeps that number, so Reopen can return to the same
 * unit between polls.
 */
#include "cli/unit_session.h"

#include <chrono>
#include <thread>

#include "core/limits.h"
#include "device/result_text.h"

namespace qmx::cli {

namespace {

// Another command following a run holds the unit for a moment at each of its
// polls; an open that meets one of those moments tries again for a while
// before it reports the unit as taken.
constexpr auto kOpenRetryFor = std::chrono::milliseconds(300);
constexpr auto kOpenRetryEvery = std::chrono::milliseconds(20);

// Retries only on kResultCannotOpen; success and other failures return at once. The time is
// checked after each attempt, so there is at least one, and the last code is what the caller gets.
std::int32_t OpenRetryingWhileTaken(const EntryPointTable& api, std::int32_t serial, std::uint8_t& handle) {
  const auto giveUpAt = std::chrono::steady_clock::now() + kOpenRetryFor;
  while (true) {
    const std::int32_t code = qmx::OpenUnit(api, serial, handle);
    if (code != kResultCannotOpen || std::chrono::steady_clock::now() >= giveUpAt) return code;
    std::this_thread::sleep_for(kOpenRetryEvery);
  }
}

}  // namespace

UnitSession::UnitSession() : library_(module_, api_, kDeviceLibraryFile) {}

UnitSession::~UnitSession() {
  // The unit must be closed while the library is still loaded, because closing calls into it.
  // Close does nothing when no unit is open, so an earlier explicit Close does no harm.
  Close();
  library_.FreeDeviceLibrary();
}

CommandError UnitSession::Bind() {
  std::string reason;
  if (!ProbeDriverLibrary(kDriverLibraryFile, reason)) {
    return {kExitLibrary, std::string(kInstallErrorText) + ": " + reason, {}, std::nullopt};
  }
  if (!library_.LoadDeviceLibrary()) {
    return {kExitLibrary, std::string(kInstallErrorText) + ": " + library_.FailureReason(), {}, std::nullopt};
  }
  return {};
}

CommandError UnitSession::ListSerials(std::vector<std::int32_t>& serials) {
  const char* failedCall = "";
  const std::int32_t code = ReadSerialNumbers(api_, limits::kMaxUnits, serials, &failedCall);
  if (code != 0) return CommandError::Refused(failedCall, code);
  return {};
}

// Without a serial number exactly one unit must be attached: none is a refusal, and several are a
// usage error that lists them, such as "101, 102".
CommandError UnitSession::Open(std::optional<std::int32_t> serial) {
  if (!serial) {
    std::vector<std::int32_t> serials;
    if (CommandError error = ListSerials(serials); error.Failed()) return error;
    if (serials.empty()) return {kExitRefused, "no unit is attached", {}, std::nullopt};
    if (serials.size() > 1) {
      std::string list;
      for (const std::int32_t s : serials) list += (list.empty() ? "" : ", ") + std::to_string(s);
      return CommandError::Usage("several units are attached (" + list + "): choose one with --serial");
    }
    serial = serials.front();
  }
  std::uint8_t handle = 0;
  if (const std::int32_t code = OpenRetryingWhileTaken(api_, *serial, handle); code != 0) {
    CommandError error = CommandError::Refused("QMX42R_OpenBySerialNumber", code);
    error.message = "unit " + std::to_string(*serial) + ": " + error.message;
    return error;
  }
  // Set only after a successful open, so a failed one leaves no unit and does not change the
  // remembered serial number.
  unit_.emplace(api_, handle);
  serial_ = *serial;
  return {};
}

std::int32_t UnitSession::Close() {
  if (!unit_) return 0;
  const std::int32_t code = unit_->Close();
  // The handle is the library's again whatever it answered.
  unit_.reset();
  return code;
}

// Needs an earlier successful Open for serial_. It tries just once and returns the bare code,
// leaving any waiting to the caller; a unit that is already open counts as success.
std::int32_t UnitSession::Reopen() {
  if (unit_) return 0;
  std::uint8_t handle = 0;
  const std::int32_t code = qmx::OpenUnit(api_, serial_, handle);
  if (code == 0) unit_.emplace(api_, handle);
  return code;
}

// Leaves mode untouched when the first call fails, and the step time is then not asked for.
CommandError ReadModeAndStepTime(const Unit& unit, std::int32_t& mode, std::int32_t& stepTimeMs) {
  std::uint8_t value = 0;
  if (CommandError e = CommandError::FromCall("QMX42R_GetOutputMode", unit.GetOutputMode(value)); e.Failed()) {
    return e;
  }
  mode = value;
  return CommandError::FromCall("QMX42R_GetStepTime", unit.GetStepTime(stepTimeMs));
}

}  // namespace qmx::cli
