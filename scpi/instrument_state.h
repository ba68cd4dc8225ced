#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "device/unit_session.h"
#include "scpi/instrument.h"

namespace qmx::scpi {

// What the server keeps about one unit. Guarded by `calls`, which a session
// holds from its first call on the unit in a program message to the end of
// that message: calls of sessions on the same unit never interleave, while
// sessions on other units go on.
struct UnitRecord {
  std::mutex calls;
  // The last voltage put out through the server (DirectOutput, Cancel).
  std::optional<double> lastVolts;
  // The step list the server last wrote into the unit.
  std::optional<std::vector<double>> writtenList;
};

// Instrument's shared state. Thread-safe where it says so.
class InstrumentState {
 public:
  explicit InstrumentState(Instrument::Options options);
  ~InstrumentState();

  const Instrument::Options& Options() const { return options_; }
  bool Bound() const { return bindFailure_.empty(); }
  const std::string& BindFailure() const { return bindFailure_; }
  // The libraries each session binds (their loads are counted, so the
  // instrument's own binding keeps them loaded meanwhile).
  const std::string& DriverLibrary() const { return driverLibrary_; }
  const std::string& DeviceLibrary() const { return deviceLibrary_; }

  // The record of unit `serial`, made on first use; it lives as long as the
  // instrument. Thread-safe.
  UnitRecord& Record(std::int32_t serial);

  // A number for a new session, never 0. Thread-safe.
  std::uint64_t NewSessionId();

  // SYSTem:LOCK: true when `session` holds the unit's lock afterwards.
  // Thread-safe.
  bool RequestLock(std::int32_t serial, std::uint64_t session);
  void ReleaseLock(std::int32_t serial, std::uint64_t session);
  void ReleaseLocks(std::uint64_t session);
  // The session holding the unit's lock, 0 for none.
  std::uint64_t LockOwner(std::int32_t serial);

 private:
  Instrument::Options options_;
  std::string driverLibrary_;
  std::string deviceLibrary_;
  UnitSession binding_;
  std::string bindFailure_;

  std::mutex registry_;
  std::map<std::int32_t, std::unique_ptr<UnitRecord>> records_;
  std::map<std::int32_t, std::uint64_t> lockOwners_;
  std::uint64_t lastSessionId_ = 0;
};

}  // namespace qmx::scpi
