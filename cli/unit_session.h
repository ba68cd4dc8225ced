#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/command_error.h"
#include "device/device_library.h"
#include "device/entry_points.h"
#include "device/unit.h"
#include "platform/library_loader.h"

namespace qmx::cli {

// The device library bound as the window binds it (driver check first, both
// by their bare file names so that the platform's search order applies) and
// the one unit a command works on. The unit is closed and the library
// unloaded when the session ends, whatever happened.
class UnitSession {
 public:
  // The window's text for a missing or incomplete installation.
  static constexpr const char* kInstallErrorText = "QMX-42Rがインストールできていません";

  UnitSession();
  ~UnitSession();
  UnitSession(const UnitSession&) = delete;
  UnitSession& operator=(const UnitSession&) = delete;

  // Checks the driver library and binds the device library; a failure says
  // which library and why (exit 4).
  CommandError Bind();

  // The serial numbers of the attached units, in the library's order.
  CommandError ListSerials(std::vector<std::int32_t>& serials);

  // Opens the unit with `serial`; without one, the one unit attached. With
  // several attached and no serial the choice is the operator's: the error
  // lists them (exit 2).
  CommandError Open(std::optional<std::int32_t> serial);

  bool IsOpen() const { return unit_.has_value(); }
  const Unit& OpenUnit() const { return *unit_; }
  std::int32_t Serial() const { return serial_; }

  // Closes the unit; returns the library's result code (0 when none was open).
  // The serial is kept for Reopen.
  std::int32_t Close();

  // Opens the unit last opened again, after a Close; returns the library's
  // result code (kResultCannotOpen while another process has it).
  std::int32_t Reopen();

 private:
  LibraryLoader::Module module_ = nullptr;
  EntryPointTable api_;
  DeviceLibrary library_;
  std::optional<Unit> unit_;
  std::int32_t serial_ = 0;
};

// The unit's output mode (widened without sign) and step time.
CommandError ReadModeAndStepTime(const Unit& unit, std::int32_t& mode, std::int32_t& stepTimeMs);

}  // namespace qmx::cli
