#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "device/unit_call_result.h"
#include "device/unit_session.h"
#include "scpi/scpi_error.h"

// Where the unit layer's answers become SCPI errors: the one place that
// knows both.
namespace qmx::scpi {

// The SCPI error for a failed call on unit `serial`: -241 when the unit is
// not there (2) or was unplugged (5), -240 for every other code, naming the
// entry point and its code, in ASCII; an open refused because another
// program has the unit says so.
Error CallError(std::int32_t serial, const UnitCallResult& result);

// The SCPI error for a session that could not list or open a unit:
// -241 for a missing library (and why) or no unit attached, -221 for several
// attached and none chosen (naming them and the remedy), else as CallError.
Error SessionErrorText(const SessionError& error, std::int32_t serial);

// Serial numbers as INSTrument:CATalog? gives them: "42001,42002".
std::string SerialList(const std::vector<std::int32_t>& serials);

}  // namespace qmx::scpi
