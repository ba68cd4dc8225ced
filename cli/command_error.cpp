/*
 * Turns a refused unit call or a session error into a CommandError, so that each outcome gets its
 * exit code in one place.
 */
#include "cli/command_error.h"

#include "device/result_text.h"

namespace qmx::cli {

CommandError CommandError::Refused(const UnitCallResult& result) {
  return {kExitRefused, ResultText(result.code), result.call, result.Number()};
}

CommandError CommandError::FromSession(const SessionError& error) {
  switch (error.failure) {
    case SessionFailure::kNone:
      return {};
    case SessionFailure::kNotInstalled:
      return {kExitLibrary, error.message, {}, std::nullopt};
    case SessionFailure::kRefused:
      // Only a refused call has an entry point and a result code to pass on.
      return {kExitRefused, error.message, error.call.call, error.call.Number()};
    case SessionFailure::kNoUnit:
      return {kExitRefused, error.message, {}, std::nullopt};
    case SessionFailure::kUnitNotChosen:
      return Usage(error.message + ": choose one with --serial");
  }
  // Reached when the failure matches no case above; it still ends as a refusal, not as success.
  return {kExitRefused, error.message, {}, std::nullopt};
}

}  // namespace qmx::cli
