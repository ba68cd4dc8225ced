/*
 * Turns the parser's Parameter values into numbers, whole numbers and choice indexes, and turns
 * results back into response text. ReadNumber and ReadInteger both go through Convert, which
 * checks the kind, looks up the suffix and scales; the range check comes last. The readers assign
 * their output argument only on success, so a caller's old value survives an error. Words and
 * suffixes are compared exactly, which relies on the parser having put them in capitals.
 */
#include "scpi/parameters.h"

#include <charconv>
#include <cmath>

#include "input/numeric_text.h"

namespace qmx::scpi {

bool MatchesMnemonic(std::string_view mnemonic, std::string_view word) {
  std::string shortForm;
  std::string longForm;
  for (const char c : mnemonic) {
    // Anything but a to z counts as a capital, digits included, so "OUTPut1" gives "OUTP1" and
    // "OUTPUT1". A length in between, such as "OUTPU1", matches neither.
    const bool capital = !(c >= 'a' && c <= 'z');
    if (capital) shortForm += c;
    longForm += capital ? c : static_cast<char>(c - 'a' + 'A');
  }
  return word == shortForm || word == longForm;
}

namespace {

struct Suffix {
  std::string_view text;
  double scale;
};

// The unit's own suffix and its engineering prefixes. In SCPI "M" is milli
// (mega is "MA"), so "MV" is millivolts.
constexpr Suffix kVoltSuffixes[] = {{"V", 1.0}, {"MV", 1e-3}, {"UV", 1e-6}, {"KV", 1e3}};
constexpr Suffix kSecondSuffixes[] = {{"S", 1.0}, {"MS", 1e-3}, {"US", 1e-6}, {"KS", 1e3}};

// Leaves `scale` alone when it returns false. Quantity::Plain has no table, so it accepts only a
// missing suffix.
bool ScaleFor(Quantity quantity, std::string_view suffix, double& scale) {
  if (suffix.empty()) {
    scale = 1.0;
    return true;
  }
  if (quantity == Quantity::Volts) {
    for (const Suffix& s : kVoltSuffixes) {
      if (s.text == suffix) {
        scale = s.scale;
        return true;
      }
    }
  } else if (quantity == Quantity::Seconds) {
    for (const Suffix& s : kSecondSuffixes) {
      if (s.text == suffix) {
        scale = s.scale;
        return true;
      }
    }
  }
  return false;
}

// The number's value by the tool's decimal rules, then scaled. A scale below
// one divides, so that "500MV" is exactly 0.5 V.
Error Convert(const Parameter& parameter, Quantity quantity, double& value) {
  if (parameter.kind != ParameterKind::Numeric) {
    return {err::kDataTypeError, "a number is needed"};
  }
  double scale = 1.0;
  if (!ScaleFor(quantity, parameter.suffix, scale)) {
    return {err::kInvalidSuffix, "'" + parameter.suffix + "'"};
  }
  double number = 0.0;
  if (!ParseDoubleText(parameter.text, number)) {
    return {err::kNumericDataError, "'" + parameter.text + "' is beyond any number this tool takes"};
  }
  // 1e-3 has no exact double, but 1.0 / 1e-3 rounds to exactly 1000, so 500 / 1000 gives 0.5 with
  // no error carried in from the scale.
  value = scale < 1.0 ? number / (1.0 / scale) : number * scale;
  // Scaling can overflow a number that was finite as written: 1e306 with "KV" becomes infinite.
  if (!std::isfinite(value)) return {err::kNumericDataError, "'" + parameter.text + "' is beyond any number"};
  return {};
}

}  // namespace

// The kind is tested first, so a quoted "MIN" is a string and gives -1.
int ReadLimitName(const Parameter& parameter) {
  if (parameter.kind != ParameterKind::Character) return -1;
  if (MatchesMnemonic("MINimum", parameter.text)) return 0;
  if (MatchesMnemonic("MAXimum", parameter.text)) return 1;
  if (MatchesMnemonic("DEFault", parameter.text)) return 2;
  return -1;
}

// MIN, MAX and DEF return straight from `range` without passing CheckRange.
Error ReadNumber(const Parameter& parameter, Quantity quantity, const NumericRange& range, double& value) {
  switch (ReadLimitName(parameter)) {
    case 0: value = range.min; return {};
    case 1: value = range.max; return {};
    case 2: value = range.def; return {};
    default: break;
  }
  // Caught before Convert, which would report any other word as a data type error.
  if (parameter.kind == ParameterKind::Character) {
    return {err::kInvalidCharacterData, "'" + parameter.text + "': a number, MIN, MAX or DEF is needed"};
  }
  double v = 0.0;
  if (Error e = Convert(parameter, quantity, v); e.Failed()) return e;
  if (Error e = CheckRange(v, range); e.Failed()) return e;
  value = v;
  return {};
}

Error CheckRange(double value, const NumericRange& range) {
  // Written as a negated "inside" test so that a NaN, for which both comparisons are false, is
  // refused too. Both bounds are allowed values.
  if (!(value >= range.min && value <= range.max)) {
    return {err::kDataOutOfRange,
            FormatReal(value) + " is outside " + FormatReal(range.min) + " to " + FormatReal(range.max)};
  }
  return {};
}

Error ReadInteger(const Parameter& parameter, std::int64_t min, std::int64_t max, std::int64_t& value) {
  double v = 0.0;
  if (Error e = Convert(parameter, Quantity::Plain, v); e.Failed()) return e;
  // Halves go to the even neighbour in the default rounding mode: 2.5 gives 2, 3.5 gives 4. The
  // range test sees the rounded value, so 10.4 passes a maximum of 10.
  const double rounded = std::nearbyint(v);
  if (!(rounded >= static_cast<double>(min) && rounded <= static_cast<double>(max))) {
    return {err::kDataOutOfRange, parameter.text + " is outside " + FormatInteger(min) + " to " + FormatInteger(max)};
  }
  value = static_cast<std::int64_t>(rounded);
  return {};
}

// The first matching choice wins. The names passed on the way are collected, so after a full walk
// without a match the error can list them all.
Error ReadChoice(const Parameter& parameter, std::initializer_list<std::string_view> choices, int& index) {
  std::string names;
  int i = 0;
  for (const std::string_view choice : choices) {
    if (parameter.kind == ParameterKind::Character && MatchesMnemonic(choice, parameter.text)) {
      index = i;
      return {};
    }
    if (!names.empty()) names += ", ";
    names += choice;
    ++i;
  }
  if (parameter.kind != ParameterKind::Character) return {err::kDataTypeError, "one of " + names + " is needed"};
  return {err::kIllegalParameterValue, "'" + parameter.text + "': one of " + names + " is needed"};
}

Error ExpectParameters(const ProgramUnit& unit, std::size_t min, std::size_t max) {
  if (unit.ParameterCount() < min) return {err::kMissingParameter, {}};
  if (unit.ParameterCount() > max) return {err::kParameterNotAllowed, {}};
  return {};
}

std::string FormatReal(double value) {
  char text[64];
  // Without a precision argument, to_chars picks the shortest text that round-trips.
  const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
  std::string out(text, ec == std::errc() ? end : text);
  for (char& c : out) {
    if (c == 'e') c = 'E';
  }
  // SCPI's own numbers for what is not a number and for infinity.
  if (std::isnan(value)) return FormatReal(kNotANumber);
  // The recursion goes one level deep, since the substitutes are finite; the text already built in
  // `out` is dropped.
  if (std::isinf(value)) return value > 0 ? FormatReal(9.9e37) : FormatReal(-9.9e37);
  return out;
}

std::string FormatInteger(std::int64_t value) {
  // The longest value, the int64 minimum, takes 20 characters with its sign.
  char text[24];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
  return std::string(text, ec == std::errc() ? end : text);
}

}  // namespace qmx::scpi
