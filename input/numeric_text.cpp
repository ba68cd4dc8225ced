#include "input/numeric_text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <system_error>

#include "input/decimal_digits.h"

namespace qmx {
namespace {

constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }

constexpr bool IsLeadingSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

constexpr bool IsExponentLetter(char c) { return c == 'E' || c == 'e' || c == 'D' || c == 'd'; }

int ClampToInt(std::size_t n) { return n > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(n); }

// The decimal exponent of the first non-zero digit of a validated number
// ("123e4" -> 6, "0.05" -> -2). Only used to tell an overflow from an
// underflow, which lie hundreds of decades apart, so the exponent may
// saturate.
long long LeadingDecimalExponent(const char* mantissa, const char* end) {
  long long intDigits = 0;
  long long position = 0;
  bool found = false;
  const char* p = mantissa;
  for (; p != end && IsDigit(*p); ++p) {
    if (!found && *p != '0') {
      found = true;
      position = intDigits;  // index among the integer digits for now
    }
    ++intDigits;
  }
  if (found) position = intDigits - 1 - position;
  if (p != end && *p == '.') {
    ++p;
    for (long long j = 0; p != end && IsDigit(*p); ++p, ++j) {
      if (!found && *p != '0') {
        found = true;
        position = -(j + 1);
      }
    }
  }
  long long exponent = 0;
  if (p != end && IsExponentLetter(*p)) {
    ++p;
    bool negative = false;
    if (p != end && (*p == '+' || *p == '-')) {
      negative = *p == '-';
      ++p;
    }
    for (; p != end && IsDigit(*p); ++p) {
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (*p - '0');
    }
    if (negative) exponent = -exponent;
  }
  return position + exponent;
}


// The common case of ConvertDecimal without std::from_chars: at most 19
// significant digits, converted exactly by DecimalToDouble. False (and
// nothing set) for anything else, D exponents and malformed texts among
// them: the caller then takes the general way, which alone decides what is
// refused.
bool ConvertShortDecimal(const char* p, const char* last, double& value) {
  const bool negative = p != last && *p == '-';
  if (negative) ++p;
  DecimalMantissa mantissa;
  p = ReadMantissa(p, last, mantissa);
  if (!mantissa.anyDigit || mantissa.significant > 19) return false;
  int exponent = mantissa.exponent;
  if (p != last) {
    if (*p != 'E' && *p != 'e') return false;
    ++p;
    bool negativeExponent = false;
    if (p != last && (*p == '+' || *p == '-')) {
      negativeExponent = *p == '-';
      ++p;
    }
    if (p == last) return false;
    int written = 0;
    for (; p != last && IsDigit(*p); ++p) {
      if (written > 100000) return false;
      written = written * 10 + (*p - '0');
    }
    if (p != last) return false;
    exponent += negativeExponent ? -written : written;
  }
  return DecimalToDouble(mantissa.digits, exponent, negative, value);
}

// Converts [first, last), a number that starts with a minus sign, a digit or a
// point, as a whole: digits with at most one point, then optionally E, e, D
// or d, an optional sign and digits. Overflow fails; underflow gives a zero
// of the number's sign.
bool ConvertDecimal(const char* first, const char* last, double& value) {
  if (ConvertShortDecimal(first, last, value)) return true;
  double v = 0.0;
  std::from_chars_result r = std::from_chars(first, last, v);
  if (r.ptr != last && (r.ec == std::errc{} || r.ec == std::errc::result_out_of_range) &&
      (*r.ptr == 'D' || *r.ptr == 'd')) {
    // D is the Fortran spelling of the exponent letter; std::from_chars
    // knows only E, so convert a copy that spells it E.
    const std::size_t length = static_cast<std::size_t>(last - first);
    const std::size_t letterAt = static_cast<std::size_t>(r.ptr - first);
    constexpr std::size_t kShort = 64;
    char shortCopy[kShort];
    std::string longCopy;
    char* copy = shortCopy;
    if (length > kShort) {
      try {
        longCopy.assign(first, length);
      } catch (const std::bad_alloc&) {
        return false;
      }
      copy = longCopy.data();
    } else {
      std::memcpy(shortCopy, first, length);
    }
    copy[letterAt] = 'e';
    r = std::from_chars(copy, copy + length, v);
    if (r.ptr != copy + length) return false;
  } else if (r.ptr != last) {
    return false;
  }
  if (r.ec == std::errc::result_out_of_range) {
    // std::from_chars reports overflow and underflow alike and leaves the
    // value unset. An overflow is refused; an underflow is a zero.
    const bool negative = *first == '-';
    if (LeadingDecimalExponent(negative ? first + 1 : first, last) > 0) return false;
    value = negative ? -0.0 : 0.0;
    return true;
  }
  if (r.ec != std::errc{}) return false;
  value = v;
  return true;
}

}  // namespace

bool IsAllNumberChars(std::string_view text, bool allowMinus, bool allowPoint) {
  for (char c : text) {
    if (IsDigit(c)) continue;
    if (allowMinus && c == '-') continue;
    if (allowPoint && c == '.') continue;
    return false;
  }
  return true;
}

int CountChar(std::string_view text, char c) {
  std::size_t n = 0;
  for (char b : text) n += b == c ? 1 : 0;
  return ClampToInt(n);
}

bool FindFirstChar(std::string_view text, char c, int& position) {
  const std::size_t at = text.find(c);
  if (at == std::string_view::npos || at > static_cast<std::size_t>(INT_MAX)) {
    position = -1;
    return false;
  }
  position = static_cast<int>(at);
  return true;
}

bool CountCharsAfterLast(std::string_view text, char c, int& count) {
  const std::size_t at = text.rfind(c);
  if (at == std::string_view::npos) {
    count = -1;
    return false;
  }
  count = ClampToInt(text.size() - 1 - at);
  return true;
}

bool IsNumberText(std::string_view text, bool allowMinus, bool allowPoint) {
  if (text.empty()) return false;
  if (!IsAllNumberChars(text, allowMinus, allowPoint)) return false;
  const int minusCount = CountChar(text, '-');
  const int pointCount = CountChar(text, '.');
  if (allowMinus && minusCount > 0) {
    int minusAt = -1;
    FindFirstChar(text, '-', minusAt);
    if (minusCount != 1 || minusAt != 0) return false;
  }
  if (allowPoint && pointCount > 0) {
    int pointAt = -1;
    int afterPoint = -1;
    FindFirstChar(text, '.', pointAt);
    CountCharsAfterLast(text, '.', afterPoint);
    if (pointCount != 1 || pointAt == 0) return false;
    if (minusCount > 0 && pointAt == 1) return false;
    if (afterPoint < 1) return false;
  }
  // At least one digit.
  return text.size() > static_cast<std::size_t>(minusCount) + static_cast<std::size_t>(pointCount);
}

void NormalizePointText(std::string& text) {
  try {
    if (!text.empty() && text.back() == '.') text.push_back('0');
    if (!text.empty() && text.front() == '.') {
      text.insert(text.begin(), '0');
    } else if (text.size() >= 2 && text[0] == '-' && text[1] == '.') {
      text.insert(text.begin() + 1, '0');
    }
  } catch (const std::bad_alloc&) {
    // std::string::insert leaves the text as it was; the caller's checks
    // then judge the unnormalised text.
  }
}

bool ParseDoubleText(std::string_view text, double& value) {
  if (text.empty()) {
    value = 0.0;
    return true;
  }
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p != end && IsLeadingSpace(*p)) ++p;

  // std::from_chars reads exactly our grammar from here on (digits with at
  // most one point and at least one digit, an optional exponent with E or
  // e), except that it takes no plus sign, also reads "inf" and "nan", and
  // knows no D. So: take a plus sign here, let it read a minus sign itself,
  // and insist on a digit or point after the sign.
  if (p == end) return false;
  const bool plus = *p == '+';
  p += plus ? 1 : 0;
  if (p == end) return false;
  // The sign of a value is as likely one way as the other; computing where
  // the digits start, rather than branching on the sign, keeps conversion
  // of a column of mixed signs from stalling.
  const char* const digits = p + ((!plus && *p == '-') ? 1 : 0);
  if (digits == end || !(IsDigit(*digits) || *digits == '.')) return false;
  return ConvertDecimal(p, end, value);
}

bool ParseVoltageText(std::string_view text, double& value) {
  try {
    std::string t(text);
    for (char& c : t) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    int e = -1;
    int d = -1;
    const bool hasE = FindFirstChar(t, 'E', e);
    const bool hasD = FindFirstChar(t, 'D', d);
    if (hasE || hasD) {
      const std::size_t split = static_cast<std::size_t>(hasE ? e : d);
      std::string mantissa = t.substr(0, split);
      const std::string exponent = t.substr(split + 1);
      NormalizePointText(mantissa);
      if (!IsNumberText(mantissa, true, true)) return false;
      if (!IsNumberText(exponent, true, false)) return false;
      const char letterChar = t[split];
      t = mantissa;
      t.push_back(letterChar);
      t += exponent;
    } else {
      NormalizePointText(t);
      if (!IsNumberText(t, true, true)) return false;
    }
    return ParseDoubleText(t, value);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool ParseUnsignedText(std::string_view text, std::uint32_t& value) {
  constexpr std::uint32_t kSaturated = 0xFFFFFFFFu;
  if (text.empty()) return false;
  std::uint64_t v = 0;
  for (char c : text) {
    if (!IsDigit(c)) return false;
    if (v < kSaturated) v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (v > kSaturated) v = kSaturated;
  value = static_cast<std::uint32_t>(v);
  return value != kSaturated;
}

bool ParseStepTimeText(std::string_view text, std::uint32_t& value) {
  if (!IsNumberText(text, false, false)) return false;
  return ParseUnsignedText(text, value);
}

bool Int64ToText(std::int64_t value, std::string& text) {
  char buffer[24];
  const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (r.ec != std::errc{}) return false;
  try {
    text.assign(buffer, r.ptr);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

std::string FixedDecimalText(double value, int decimals) {
  if (!std::isfinite(value)) return std::string();
  // Enough for any finite double in fixed notation with up to 17 decimals.
  std::array<char, 400> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed,
                                    std::clamp(decimals, 0, 17));
  if (result.ec != std::errc{}) return std::string();
  return std::string(buffer.data(), result.ptr);
}

bool FixedPointText(std::int64_t value, std::int32_t scaleCode, std::string& text) {
  if (scaleCode == -1) {
    text.clear();
    return false;
  }
  if (!Int64ToText(value, text)) return false;
  bool negative = false;
  int minusAt = -1;
  if (FindFirstChar(text, '-', minusAt)) {
    text.erase(static_cast<std::size_t>(minusAt), 1);
    negative = true;
  }
  int decimals = 0;
  if (scaleCode == 2) {
    decimals = 0;
  } else if (scaleCode == 3) {
    decimals = 3;
  } else {
    return false;
  }
  try {
    const int p = static_cast<int>(text.size()) - decimals;
    if (p > 0) {
      text.insert(static_cast<std::size_t>(p), 1, '.');
    } else {
      text.insert(std::size_t{0}, static_cast<std::size_t>(1 - p), '0');
      text.insert(std::size_t{1}, 1, '.');
    }
    // Trailing zeros of the decimals go, then a point left last; zeros
    // before the point stay.
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
    if (negative) text.insert(text.begin(), '-');
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

}  // namespace qmx
