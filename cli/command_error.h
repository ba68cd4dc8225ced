#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cli/exit_codes.h"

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
  static CommandError Refused(std::string call, std::int32_t code);
  // A library call's result: nothing for 0, else its refusal.
  static CommandError FromCall(const char* call, std::int32_t code) {
    return code == 0 ? CommandError{} : Refused(call, code);
  }
};

}  // namespace qmx::cli
