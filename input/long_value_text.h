#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qmx {

// The text of a step file value too long to keep (one number that runs on
// for megabytes). Its bytes are folded in as they come into what decides the
// number's value: the sign, the first significant digits, whether any later
// digit is not zero, where the point stands and the exponent. ShortText then
// gives a text of a few hundred bytes that ParseDoubleText judges exactly as
// it would judge the whole: the same value, or refused alike.
class LongValueText {
 public:
  // Bytes of the value in order; only value bytes (digits, signs, points,
  // exponent letters) are expected.
  void Add(const char* bytes, std::size_t count);
  // False when the bytes so far can begin no number, whatever follows.
  bool Viable() const { return part_ != Part::kNoNumber; }
  // The short text of the same number, or false when the bytes are no number.
  bool ShortText(std::string& text) const;

 private:
  enum class Part { kStart, kMantissa, kExponentStart, kExponentSign, kExponent, kNoNumber };
  // More significant digits than a double's correct rounding can depend on
  // (at most 767): a later digit only tells whether the rest is zero.
  static constexpr std::size_t kKeptDigits = 800;
  static constexpr std::int64_t kSaturated = 1'000'000'000'000'000'000;

  Part part_ = Part::kStart;
  char sign_ = 0;               // '+', '-' or none
  bool mantissaDigit_ = false;  // the mantissa has a digit
  bool point_ = false;
  std::string digits_;          // significant digits, the first kKeptDigits
  bool nonZeroDropped_ = false;
  std::int64_t integerDigits_ = 0;   // integer digits from the first significant one
  std::int64_t leadingZeros_ = 0;    // fraction zeros before the first significant digit
  bool exponentNegative_ = false;
  std::int64_t exponent_ = 0;        // saturated
};

}  // namespace qmx
