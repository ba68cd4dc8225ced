#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "scpi/program_parser.h"
#include "scpi/scpi_error.h"

namespace qmx::scpi {

// True when `word` (in capitals) is the short form of `mnemonic` (its
// capitals: "IMM" of "IMMediate") or its whole long form.
bool MatchesMnemonic(std::string_view mnemonic, std::string_view word);

// What a numeric parameter measures: the suffixes it takes.
enum class Quantity { Volts, Seconds, Plain };

// A numeric setting's range and its default (MINimum, MAXimum, DEFault).
struct NumericRange {
  double min;
  double max;
  double def;
};

// A decimal number, with a suffix of its quantity (V, MV, UV, KV; S, MS,
// US), or MIN, MAX or DEF, within `range` (else -222). The number is
// converted by the tool's own decimal rules, never the C locale's.
Error ReadNumber(const Parameter& parameter, Quantity quantity, const NumericRange& range, double& value);

// -222 for a value outside `range`, as ReadNumber gives it.
Error CheckRange(double value, const NumericRange& range);

// A whole number within min..max, a decimal number rounded to the nearest.
Error ReadInteger(const Parameter& parameter, std::int64_t min, std::int64_t max, std::int64_t& value);

// One of `choices` (SCPI mnemonics such as "IMMediate"), as its index.
Error ReadChoice(const Parameter& parameter, std::initializer_list<std::string_view> choices, int& index);

// MIN, MAX or DEF as a query's parameter: 0, 1, 2; -1 for anything else.
int ReadLimitName(const Parameter& parameter);

// The number of parameters (of both kinds) lies in min..max, else -109 or -108.
Error ExpectParameters(const ProgramUnit& unit, std::size_t min, std::size_t max);

// A response number: the shortest text that reads back as the same double,
// exponent letter in capitals ("2.5", "-1E-05"); never the C locale's.
std::string FormatReal(double value);
std::string FormatInteger(std::int64_t value);

// SCPI's stand-in for a value that is not known.
inline constexpr double kNotANumber = 9.91e37;

}  // namespace qmx::scpi
