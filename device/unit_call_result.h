#pragma once

#include <cstdint>

#include "device/result_code.h"

namespace qmx {

// The outcome of one entry-point call: which entry point (its exported name,
// a string that lives as long as the program) and what it answered. Every
// typed call of the unit layer returns one, so a front end reports a refusal
// without naming the call itself.
struct UnitCallResult {
  const char* call = "";
  ResultCode code = kResultSuccess;

  bool Ok() const { return code == kResultSuccess; }
  bool Failed() const { return code != kResultSuccess; }
  // The code as the library's plain number, for texts and JSON.
  std::int32_t Number() const { return static_cast<std::int32_t>(code); }
};

inline UnitCallResult CallResult(const char* call, std::int32_t code) {
  return {call, static_cast<ResultCode>(code)};
}

}  // namespace qmx
