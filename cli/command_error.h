#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cli/exit_codes.h"
#include "device/unit_call_result.h"
#include "device/unit_session.h"

namespace qmx::cli {

// Why a subcommand did not do what it was asked: the exit code, the message
// for the operator and, when the device library refused a call, the call and
// its result code.
struct CommandError {
  int exitCode = kExitDone;
  std::string message;
  std::string call;                       // entry point that refused, e.g. "QMX42R_GetStatus"
  std::optional<std::int32_t> resultCode; // the library's code when it refused

  bool Failed() const { return exitCode != kExitDone; }

  static CommandError Usage(std::string message) { return {kExitUsage, std::move(message), {}, std::nullopt}; }
  // A refused library call: the message is the window's text for the code.
  static CommandError Refused(const UnitCallResult& result);
  // A library call's result: nothing for success, else its refusal.
  static CommandError FromUnit(const UnitCallResult& result) {
    return result.Ok() ? CommandError{} : Refused(result);
  }
  // The one place where what the unit session met becomes an exit code.
  static CommandError FromSession(const SessionError& error);
};

}  // namespace qmx::cli
