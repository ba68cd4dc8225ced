/*
 * Turns failed unit calls and failed sessions into SCPI errors with a code and a readable text.
 * SessionErrorText settles the failures that concern no particular unit and hands the rest to
 * CallError, which chooses by result code and entry point. SerialList also serves the session
 * error that asks the client to choose a unit.
 */
#include "scpi/unit_calls.h"

#include <string>
#include <string_view>

#include "device/device_library.h"

namespace qmx::scpi {

std::string SerialList(const std::vector<std::int32_t>& serials) {
  std::string list;
  for (const std::int32_t serial : serials) {
    if (!list.empty()) list += ',';
    list += std::to_string(serial);
  }
  return list;
}

Error CallError(std::int32_t serial, const UnitCallResult& result) {
  const std::string unit = "unit " + std::to_string(serial);
  const std::string returned = std::string(result.call) + " returned " + std::to_string(result.Number());
  // Both the code and the entry point must match; the same code from another call ends as the
  // plain hardware error below.
  if (result.code == kResultCannotOpen && std::string_view(result.call) == entry_names::kOpenBySerialNumber) {
    return {err::kHardwareError, unit + " is open in another program (" + returned + ")"};
  }
  if (result.code == kResultDeviceNotFound || result.code == kResultCommunication) {
    return {err::kHardwareMissing, unit + ": " + returned};
  }
  return {err::kHardwareError, returned};
}

Error SessionErrorText(const SessionError& error, std::int32_t serial) {
  switch (error.failure) {
    case SessionFailure::kNone:
      return {};
    case SessionFailure::kNotInstalled: {
      // The reason after the window's (Japanese) installation message: the
      // library and what the system said, in ASCII as errors must be.
      std::string_view reason = error.message;
      const std::string prefix = std::string(kInstallErrorText) + ": ";
      // substr stops at the end of the message, so one shorter than the prefix compares unequal
      // and is kept whole.
      if (reason.substr(0, prefix.size()) == prefix) reason.remove_prefix(prefix.size());
      return {err::kHardwareMissing, "no device library: " + std::string(reason)};
    }
    case SessionFailure::kNoUnit:
      return {err::kHardwareMissing, "no unit is attached"};
    case SessionFailure::kUnitNotChosen:
      return {err::kSettingsConflict, "several units are attached (" + SerialList(error.serials) +
                                          "): choose one with INSTrument:SELect <serial>"};
    case SessionFailure::kRefused:
      break;
  }
  // These calls find out which units exist, so the text names no unit and `serial` is ignored.
  if (std::string_view(error.call.call) == entry_names::kGetNumberOfDevices ||
      std::string_view(error.call.call) == entry_names::kGetSerialNumber) {
    return {err::kHardwareError, std::string(error.call.call) + " returned " + std::to_string(error.call.Number())};
  }
  return CallError(serial, error.call);
}

}  // namespace qmx::scpi
