/*
 * Folds a number's bytes into a small state machine, from which an equivalent short number can be
 * written. Add takes the bytes in pieces split anywhere, since all progress lives in the members;
 * once part_ is kNoNumber, further bytes are ignored. ShortText only reads that state.
 */
#include "input/long_value_text.h"

namespace qmx {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsExponentLetter(char c) { return c == 'E' || c == 'e' || c == 'D' || c == 'd'; }
bool IsSign(char c) { return c == '+' || c == '-'; }

}  // namespace

void LongValueText::Add(const char* bytes, std::size_t count) {
  for (std::size_t k = 0; k < count && part_ != Part::kNoNumber; ++k) {
    const char c = bytes[k];
    switch (part_) {
      case Part::kStart:
        part_ = Part::kMantissa;
        if (IsSign(c)) {
          sign_ = c;
          continue;
        }
        [[fallthrough]];
      case Part::kMantissa:
        if (IsDigit(c)) {
          mantissaDigit_ = true;
          if (digits_.empty() && c == '0') {
            // Only zeros after the point shift the first significant digit: 0.05 counts one here,
            // which ShortText turns into 5e-2.
            if (point_ && leadingZeros_ < kSaturated) ++leadingZeros_;
            continue;
          }
          // Counted even when the digit itself is dropped below, because the count fixes the
          // number's magnitude.
          if (!point_ && integerDigits_ < kSaturated) ++integerDigits_;
          if (digits_.size() < kKeptDigits) {
            digits_.push_back(c);
          } else if (c != '0') {
            nonZeroDropped_ = true;
          }
        } else if (c == '.' && !point_) {
          point_ = true;
        } else if (IsExponentLetter(c) && mantissaDigit_) {
          part_ = Part::kExponentStart;
        } else {
          part_ = Part::kNoNumber;
        }
        break;
      case Part::kExponentStart:
        if (IsSign(c)) {
          exponentNegative_ = c == '-';
          part_ = Part::kExponentSign;
          break;
        }
        [[fallthrough]];
      case Part::kExponentSign:
      case Part::kExponent:
        if (!IsDigit(c)) {
          part_ = Part::kNoNumber;
          break;
        }
        part_ = Part::kExponent;
        // Growth stops at 10^17, so the exponent stays below 10^18 and adding the digit position
        // in ShortText cannot overflow.
        if (exponent_ < kSaturated / 10) exponent_ = exponent_ * 10 + (c - '0');
        break;
      case Part::kNoNumber:
        break;
    }
  }
}

bool LongValueText::ShortText(std::string& text) const {
  // Text that ends right after the exponent letter or its sign, such as 1e or 1e+, is refused
  // here.
  if (!mantissaDigit_ || (part_ != Part::kMantissa && part_ != Part::kExponent)) return false;
  const std::int64_t exponent = exponentNegative_ ? -exponent_ : exponent_;
  text.clear();
  if (sign_ != 0) text.push_back(sign_);
  if (digits_.empty()) {
    // A zero: its exponent stays as given, however large.
    text += "0e";
    text += std::to_string(exponent);
    return true;
  }
  // d.ddd…e(N): N is where the first significant digit stands, moved by the
  // exponent. A dropped digit that is not zero becomes one last digit 1: it
  // lies below every kept digit, as the dropped ones did.
  const std::int64_t leading = integerDigits_ > 0 ? integerDigits_ - 1 : -(leadingZeros_ + 1);
  // For -12.5e3 the kept digits are 125 and leading is 1, giving -1.25e4.
  text.push_back(digits_[0]);
  if (digits_.size() > 1 || nonZeroDropped_) {
    text.push_back('.');
    text.append(digits_, 1);
    if (nonZeroDropped_) text.push_back('1');
  }
  text.push_back('e');
  text += std::to_string(leading + exponent);
  return true;
}

}  // namespace qmx
