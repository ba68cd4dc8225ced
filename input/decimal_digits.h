#pragma once

// The exact conversion of a decimal number from its gathered digits, and
// the gathering of digits eight at a time: the common way of the tool's
// decimal rules (ParseDoubleText), and of readers that check a number's
// form themselves while they read it (the SCPI parser's long lists). Inline,
// since those readers call them once or twice for every number of a list of
// thousands.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qmx {

namespace decimal_detail {

inline constexpr std::uint64_t kPowersOfTenInt[] = {1ULL,
                                             10ULL,
                                             100ULL,
                                             1000ULL,
                                             10000ULL,
                                             100000ULL,
                                             1000000ULL,
                                             10000000ULL,
                                             100000000ULL,
                                             1000000000ULL,
                                             10000000000ULL,
                                             100000000000ULL,
                                             1000000000000ULL,
                                             10000000000000ULL,
                                             100000000000000ULL,
                                             1000000000000000ULL,
                                             10000000000000000ULL,
                                             100000000000000000ULL,
                                             1000000000000000000ULL,
                                             10000000000000000000ULL};


// The number that eight ASCII digits write, the first in the lowest byte.
inline std::uint64_t EightDigitsValue(std::uint64_t v) {
  v -= 0x3030303030303030ULL;
  v = v * 10 + (v >> 8);  // pairs
  return (((v & 0x000000FF000000FFULL) * 0x000F424000000064ULL) +
          (((v >> 16) & 0x000000FF000000FFULL) * 0x0000271000000001ULL)) >>
         32;
}

#if defined(__SIZEOF_INT128__)
__extension__ using Uint128 = unsigned __int128;

inline int BitLength(std::uint64_t v) { return 64 - std::countl_zero(v); }

// v times 2^k, exactly, for a k that keeps the result a normal double.
inline double TimesPowerOfTwo(double v, int k) {
  return v * std::bit_cast<double>(static_cast<std::uint64_t>(1023 + k) << 52);
}

// n / d and whether a remainder is left, for a quotient below 2^64.
inline std::uint64_t DivideNarrow(Uint128 n, std::uint64_t d, bool& remainder) {
#if defined(__x86_64__) && defined(__GNUC__)
  // One DIV instruction; the generic 128-bit division is a call that
  // costs more than the rest of a conversion.
  std::uint64_t q = 0;
  std::uint64_t r = 0;
  __asm__("divq %4" : "=a"(q), "=d"(r) : "a"(static_cast<std::uint64_t>(n)), "d"(static_cast<std::uint64_t>(n >> 64)), "rm"(d));
  remainder = r != 0;
  return q;
#else
  const Uint128 q = n / d;
  remainder = n - q * d != 0;
  return static_cast<std::uint64_t>(q);
#endif
}
#endif

}  // namespace decimal_detail

// Adds the decimal digits that start at `p` to `value` (value x 10 + digit
// for each), eight at a time where it can, and returns the first byte that
// is not a digit. Past 19 digits `value` wraps: count them first.
inline const char* AccumulateDigits(const char* p, const char* end, std::uint64_t& value) {
  std::uint64_t v = value;
  if constexpr (std::endian::native == std::endian::little) {
    while (end - p >= 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, p, 8);
      // A byte's top bit set where it is not a digit (0x30 to 0x39).
      const std::uint64_t offset = word ^ 0x3030303030303030ULL;
      const std::uint64_t notDigit =
          (((offset & 0x7F7F7F7F7F7F7F7FULL) + 0x7676767676767676ULL) | offset) & 0x8080808080808080ULL;
      if (notDigit == 0) {
        v = v * 100000000 + decimal_detail::EightDigitsValue(word);
        p += 8;
        continue;
      }
      // The 0 to 7 digits before the first other byte, in one step: moved
      // to the top of the word, with zero digits written in below them.
      const int digits = std::countr_zero(notDigit) / 8;
      if (digits > 0) {
        const int empty = 64 - 8 * digits;
        const std::uint64_t aligned = (word << empty) | (0x3030303030303030ULL >> (64 - empty));
        v = v * decimal_detail::kPowersOfTenInt[digits] + decimal_detail::EightDigitsValue(aligned);
        p += digits;
      }
      value = v;
      return p;
    }
  }
  for (; p != end && (*p >= '0' && *p <= '9'); ++p) v = v * 10 + static_cast<std::uint64_t>(*p - '0');
  value = v;
  return p;
}

// The digits of a decimal number's mantissa: digits with at most one point.
struct DecimalMantissa {
  std::uint64_t digits = 0;  // the significant digits as a whole number (wrapped past 19 of them)
  int significant = 0;       // how many: leading zeros do not count, other zeros do
  int exponent = 0;          // the power of ten of the last digit: minus the digits after the point
  bool anyDigit = false;     // false for a bare point or nothing
};

// Reads a mantissa from `p` and returns the first byte after it. Leading
// zeros count for nothing, before the point and, when nothing but zeros
// stood before it, after it. Counts beyond 2^30 stay at 2^30: such a number
// is past what DecimalToDouble answers for either way.
inline const char* ReadMantissa(const char* p, const char* end, DecimalMantissa& m) {
  const auto count = [](std::ptrdiff_t n) { return static_cast<int>(n < (1 << 30) ? n : (1 << 30)); };
  const char* const intStart = p;
  while (p != end && *p == '0') ++p;
  const char* const intDigits = p;
  p = AccumulateDigits(p, end, m.digits);
  m.significant = count(p - intDigits);
  m.anyDigit = p != intStart;
  if (p != end && *p == '.') {
    const char* const afterPoint = ++p;
    if (m.significant == 0) {
      while (p != end && *p == '0') ++p;
    }
    const char* const fraction = p;
    p = AccumulateDigits(p, end, m.digits);
    m.significant = count(m.significant + (p - fraction));
    m.exponent = -count(p - afterPoint);
    m.anyDigit = m.anyDigit || p != afterPoint;
  }
  return p;
}

// The double nearest to `digits` x 10^`exponent` (ties to even), negated
// when `negative`: what ParseDoubleText gives for that number written out.
// Computed without text for the usual numbers (digits below 10^19 and an
// exponent from -19 to 19, and every whole number up to 2^53 with an
// exponent from -22 to 22); false for the others, with `value` unset:
// convert their text instead.
inline bool DecimalToDouble(std::uint64_t digits, int exponent, bool negative, double& value) {
  static constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                            1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                            1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  double v = 0.0;
  if (digits == 0) {
    v = 0.0;
  } else if (digits <= (std::uint64_t{1} << 53) && exponent >= -22 && exponent <= 22) {
    // Both factors are exact doubles, so one multiplication or division
    // rounds correctly.
    const auto whole = static_cast<double>(digits);
    v = exponent < 0 ? whole / kPowersOfTen[-exponent] : whole * kPowersOfTen[exponent];
  } else {
#if defined(__SIZEOF_INT128__)
    // The exact quotient or product in 128 bits, cut to 64 with every bit
    // below folded into the lowest one: the conversion to double then
    // rounds as the exact value would (the lowest bit lies ten places below
    // the rounding point, so it tells "above half" from "exactly half").
    if (exponent >= 0 && exponent <= 19) {
      const decimal_detail::Uint128 product = static_cast<decimal_detail::Uint128>(digits) * decimal_detail::kPowersOfTenInt[exponent];
      const auto high = static_cast<std::uint64_t>(product >> 64);
      if (high == 0) {
        v = static_cast<double>(static_cast<std::uint64_t>(product));
      } else {
        const int shift = decimal_detail::BitLength(high);
        const auto top = static_cast<std::uint64_t>(product >> shift);
        const bool below = (product & ((static_cast<decimal_detail::Uint128>(1) << shift) - 1)) != 0;
        v = decimal_detail::TimesPowerOfTwo(static_cast<double>(top | (below ? 1 : 0)), shift);
      }
    } else if (exponent < 0 && exponent >= -19) {
      // digits / 10^d with the dividend shifted so that the quotient has 63
      // or 64 bits.
      const std::uint64_t divisor = decimal_detail::kPowersOfTenInt[-exponent];
      const int shift = 63 + decimal_detail::BitLength(divisor) - decimal_detail::BitLength(digits);
      bool remainder = false;
      const std::uint64_t quotient = decimal_detail::DivideNarrow(static_cast<decimal_detail::Uint128>(digits) << shift, divisor, remainder);
      v = decimal_detail::TimesPowerOfTwo(static_cast<double>(quotient | (remainder ? 1 : 0)), -shift);
    } else {
      return false;
    }
#else
    return false;
#endif
  }
  value = negative ? -v : v;
  return true;
}

}  // namespace qmx
