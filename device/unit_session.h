#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "device/device_library.h"
#include "device/entry_points.h"
#include "device/unit.h"
#include "device/unit_call_result.h"
#include "platform/library_loader.h"

namespace qmx {

// Why a session could not give a front end the unit it asked for. Each front
// end turns these into its own words and codes in one place (the command
// line into exit codes, a server into its error numbers).
enum class SessionFailure {
  kNone,
  kNotInstalled,  // the driver or the device library is missing or incomplete
  kRefused,       // an entry point refused: `call` says which and what it answered
  kNoUnit,        // no unit is attached
  kUnitNotChosen, // several are attached and none was named: `serials` lists them
};

struct SessionError {
  SessionFailure failure = SessionFailure::kNone;
  // The operator's text: for kNotInstalled the installation message and the
  // reason; for kRefused the library's text for the code, after "unit N: "
  // when the refusal concerns a unit; for kUnitNotChosen the units attached.
  std::string message;
  UnitCallResult call;
  std::vector<std::int32_t> serials;

  bool Failed() const { return failure != SessionFailure::kNone; }
};

// A front end's hold on the device library and on the one unit it works on.
// Binding is done as the window does it (the driver library checked first,
// both by their bare file names, so that the platform's search order
// applies); whatever the session opened is closed, and the library unloaded,
// when it ends.
//
// A session is used by one thread at a time. It keeps everything it needs
// in itself (no process-wide state of its own), so sessions on different
// threads are independent here: the system's loader counts the library's
// loads, and each session binds its own table. Two sessions on one unit
// exclude each other through the library (the second open meets
// kResultCannotOpen), never through this code.
class UnitSession {
 public:
  // Another program following a run holds the unit for a moment at each of
  // its polls; an open that meets one of those moments tries again for this
  // long before it reports the unit as taken.
  static constexpr std::chrono::milliseconds kOpenRetryFor{300};
  static constexpr std::chrono::milliseconds kOpenRetryEvery{20};

  UnitSession();
  // The libraries by other names or paths (tests load them from the build).
  UnitSession(std::string driverFile, std::string deviceFile);
  ~UnitSession();
  UnitSession(const UnitSession&) = delete;
  UnitSession& operator=(const UnitSession&) = delete;

  // Checks the driver library and binds the device library. A second call
  // after a successful one does nothing; listing and opening bind first.
  SessionError Bind();

  // The serial numbers of the attached units, in the library's order.
  SessionError ListSerials(std::vector<std::int32_t>& serials);

  // Opens the unit with `serial`; without one, the one unit attached. With
  // several attached and none named, the choice is the caller's. An open that
  // finds the unit taken is tried again for `retryFor`.
  SessionError Open(std::optional<std::int32_t> serial, std::chrono::milliseconds retryFor = kOpenRetryFor);

  bool IsOpen() const { return unit_.has_value(); }
  // Only while IsOpen().
  const Unit& OpenUnit() const { return *unit_; }
  // The unit last opened, kept after Close for Reopen.
  std::int32_t Serial() const { return serial_; }

  // Closes the unit (success when none was open). The handle is the
  // library's again whatever it answered.
  UnitCallResult Close();

  // Opens the unit last opened again after a Close (success when it is still
  // open). While another handle has it the open is tried again for
  // `retryFor`; the last answer is returned, kResultCannotOpen when it stayed
  // taken (kResultDeviceNotFound when no unit was ever opened).
  UnitCallResult Reopen(std::chrono::milliseconds retryFor = std::chrono::milliseconds{0});

 private:
  UnitCallResult OpenRetrying(std::int32_t serial, std::chrono::milliseconds retryFor);

  std::string driverFile_;
  LibraryLoader::Module module_ = nullptr;
  EntryPointTable api_;
  DeviceLibrary library_;
  std::optional<Unit> unit_;
  std::int32_t serial_ = 0;
};

}  // namespace qmx
