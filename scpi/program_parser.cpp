#include "scpi/program_parser.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "input/decimal_digits.h"
#include "input/numeric_text.h"

namespace qmx::scpi {

namespace {

// IEEE 488.2 white space: every control byte and the space; the message's
// terminator has already been taken off.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 0x20; }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsMnemonicChar(char c) { return IsLetter(c) || IsDigit(c) || c == '_'; }
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
bool IsPrintable(char c) { return c >= 0x21 && c <= 0x7e; }

Error Fail(int code, std::string detail = {}) { return {code, std::move(detail)}; }

// A short, printable quote of the byte at fault for an error's text.
std::string Quote(char c) {
  if (IsPrintable(c)) return std::string("'") + c + "'";
  static constexpr char kHex[] = "0123456789ABCDEF";
  const auto b = static_cast<unsigned char>(c);
  return std::string("byte 0x") + kHex[b >> 4] + kHex[b & 15];
}

}  // namespace

void ProgramParser::SkipBlanks() {
  while (!AtEnd() && IsBlank(Peek())) ++pos_;
}

ProgramParser::Step ProgramParser::Next(ProgramUnit& unit, Error& error) {
  unit = ProgramUnit{};
  // Empty units (";;", a leading or trailing ';') are passed over.
  while (true) {
    SkipBlanks();
    if (AtEnd()) return Step::End;
    if (Peek() != ';') break;
    ++pos_;
  }
  if (!ReadHeader(unit, error)) {
    SkipUnit();
    return Step::Failed;
  }
  const bool blank = !AtEnd() && IsBlank(Peek());
  SkipBlanks();
  if (AtEnd()) return Step::Unit;
  if (Peek() == ';') {
    ++pos_;
    return Step::Unit;
  }
  if (!blank) {
    error = Fail(IsPrintable(Peek()) ? err::kSyntaxError : err::kInvalidCharacter,
                 Quote(Peek()) + " after the header");
    SkipUnit();
    return Step::Failed;
  }
  if (ReadNumberList(unit.numbers)) return Step::Unit;
  while (true) {
    Parameter parameter;
    if (!ReadParameter(parameter, error)) {
      SkipUnit();
      return Step::Failed;
    }
    if (unit.parameters.size() == kMaxParameters) {
      error = Fail(err::kTooMuchData, "more than " + std::to_string(kMaxParameters) + " parameters");
      SkipUnit();
      return Step::Failed;
    }
    unit.parameters.push_back(std::move(parameter));
    SkipBlanks();
    if (AtEnd()) return Step::Unit;
    if (Peek() == ';') {
      ++pos_;
      return Step::Unit;
    }
    if (Peek() != ',') {
      error = Fail(err::kInvalidSeparator, Quote(Peek()) + " between parameters");
      SkipUnit();
      return Step::Failed;
    }
    ++pos_;
    SkipBlanks();
    if (AtEnd() || Peek() == ';' || Peek() == ',') {
      error = Fail(err::kSyntaxError, "a parameter is missing after ','");
      SkipUnit();
      return Step::Failed;
    }
  }
}

bool ProgramParser::ReadMnemonic(std::string& mnemonic, Error& error) {
  if (AtEnd() || !IsLetter(Peek())) {
    if (AtEnd()) {
      error = Fail(err::kSyntaxError, "the header ends early");
    } else {
      error = Fail(IsPrintable(Peek()) ? err::kSyntaxError : err::kInvalidCharacter, Quote(Peek()) + " in the header");
    }
    return false;
  }
  const std::size_t start = pos_;
  while (!AtEnd() && IsMnemonicChar(Peek())) mnemonic += Upper(text_[pos_++]);
  if (pos_ - start > kMaxMnemonicLength) {
    error = Fail(err::kMnemonicTooLong);
    return false;
  }
  return true;
}

bool ProgramParser::ReadHeader(ProgramUnit& unit, Error& error) {
  if (Peek() == '*') {
    unit.common = true;
    ++pos_;
    std::string mnemonic;
    if (!ReadMnemonic(mnemonic, error)) return false;
    unit.mnemonics.push_back(std::move(mnemonic));
  } else {
    if (Peek() == ':') {
      unit.absolute = true;
      ++pos_;
    }
    while (true) {
      std::string mnemonic;
      if (!ReadMnemonic(mnemonic, error)) return false;
      unit.mnemonics.push_back(std::move(mnemonic));
      if (AtEnd() || Peek() != ':') break;
      ++pos_;
    }
  }
  if (!AtEnd() && Peek() == '?') {
    unit.query = true;
    ++pos_;
  }
  return true;
}

bool ProgramParser::ReadParameter(Parameter& parameter, Error& error) {
  const char c = Peek();
  if (IsDigit(c) || c == '+' || c == '-' || c == '.') return ReadNumber(parameter, error);
  if (c == '"' || c == '\'') return ReadString(parameter, error);
  if (c == '#') return ReadBlock(parameter, error);
  if (IsLetter(c)) {
    parameter.kind = ParameterKind::Character;
    const std::size_t start = pos_;
    while (!AtEnd() && IsMnemonicChar(Peek())) parameter.text += Upper(text_[pos_++]);
    if (pos_ - start > kMaxMnemonicLength) {
      error = Fail(err::kInvalidCharacterData, "longer than 12 characters");
      return false;
    }
    return true;
  }
  error = Fail(IsPrintable(c) ? err::kDataTypeError : err::kInvalidCharacter, Quote(c) + " begins no parameter");
  return false;
}

bool ProgramParser::ReadNumber(Parameter& parameter, Error& error) {
  parameter.kind = ParameterKind::Numeric;
  std::string& number = parameter.text;
  if (Peek() == '+' || Peek() == '-') number += text_[pos_++];
  std::size_t digits = 0;
  while (!AtEnd() && IsDigit(Peek())) {
    number += text_[pos_++];
    ++digits;
  }
  if (!AtEnd() && Peek() == '.') {
    number += text_[pos_++];
    while (!AtEnd() && IsDigit(Peek())) {
      number += text_[pos_++];
      ++digits;
    }
  }
  if (digits == 0) {
    error = Fail(err::kInvalidCharacterInNumber, "a number without digits");
    return false;
  }
  // An exponent only when digits follow; otherwise the letter begins a suffix.
  if (!AtEnd() && (Peek() == 'E' || Peek() == 'e')) {
    std::size_t look = pos_ + 1;
    if (look < text_.size() && (text_[look] == '+' || text_[look] == '-')) ++look;
    if (look < text_.size() && IsDigit(text_[look])) {
      number += 'E';
      for (++pos_; pos_ < look; ++pos_) number += text_[pos_];
      std::size_t exponentDigits = 0;
      while (!AtEnd() && IsDigit(Peek())) {
        number += text_[pos_++];
        ++exponentDigits;
      }
      // Any exponent this long is beyond every double; refusing it here
      // keeps the conversion from walking a huge digit string.
      if (exponentDigits > 6) {
        error = Fail(err::kExponentTooLarge);
        return false;
      }
    }
  }
  if (number.size() > 256) {
    error = Fail(err::kNumericDataError, "more than 256 characters");
    return false;
  }
  const std::size_t beforeBlanks = pos_;
  SkipBlanks();
  if (!AtEnd() && IsLetter(Peek())) {
    while (!AtEnd() && (IsLetter(Peek()) || Peek() == '/')) parameter.suffix += Upper(text_[pos_++]);
    if (parameter.suffix.size() > kMaxMnemonicLength) {
      error = Fail(err::kInvalidSuffix, "longer than 12 characters");
      return false;
    }
  } else {
    pos_ = beforeBlanks;
  }
  if (!AtEnd() && !IsBlank(Peek()) && Peek() != ',' && Peek() != ';') {
    error = Fail(err::kInvalidCharacterInNumber, Quote(Peek()) + " in a number");
    return false;
  }
  return true;
}

bool ProgramParser::ReadNumberList(std::vector<double>& numbers) {
  // Accepts only what ReadNumber would read as a number without a suffix,
  // and what Convert would turn into the same finite value: anything else
  // (a suffix, a mnemonic, a bad separator, too many values, a number too
  // long or beyond a double) is left to the general reading, from the start.
  // Each number is read once: its digits are gathered as they are checked,
  // and converted by DecimalToDouble, or as text by ParseDoubleText when
  // they are too many for it.
  const std::size_t start = pos_;
  const auto giveUp = [&] {
    pos_ = start;
    numbers.clear();
    return false;
  };
  const char* const begin = text_.data();
  const char* const end = begin + text_.size();
  const char* p = begin + pos_;
  while (true) {
    const char* const first = p;
    bool negative = false;
    if (p != end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    DecimalMantissa mantissa;
    p = ReadMantissa(p, end, mantissa);
    if (!mantissa.anyDigit) return giveUp();
    int exponent = mantissa.exponent;
    if (p != end && (*p == 'E' || *p == 'e')) {
      const char* look = p + 1;
      bool negativeExponent = false;
      if (look != end && (*look == '+' || *look == '-')) negativeExponent = *look++ == '-';
      if (look == end || !IsDigit(*look)) return giveUp();  // a suffix
      const char* const exponentDigits = look;
      while (look != end && IsDigit(*look)) ++look;
      if (look - exponentDigits > 6) return giveUp();
      int written = 0;
      for (const char* d = exponentDigits; d != look; ++d) written = written * 10 + (*d - '0');
      exponent += negativeExponent ? -written : written;
      p = look;
    }
    if (p - first > 256 || numbers.size() == kMaxParameters) return giveUp();
    double value = 0.0;
    if (mantissa.significant > 19 || !DecimalToDouble(mantissa.digits, exponent, negative, value)) {
      if (!ParseDoubleText(std::string_view(first, static_cast<std::size_t>(p - first)), value) ||
          !std::isfinite(value)) {
        return giveUp();
      }
    }
    if (numbers.size() == kNumberListMin) {
      // A long list after all: room for as many numbers as the rest could
      // hold (a digit and a comma each), up to the most a unit takes, so
      // that it grows once.
      numbers.reserve(std::min(kMaxParameters, numbers.size() + static_cast<std::size_t>(end - p) / 2 + 1));
    }
    numbers.push_back(value);
    if (p != end && *p == ',' && p + 1 != end && (IsDigit(p[1]) || p[1] == '-' || p[1] == '+' || p[1] == '.')) {
      ++p;  // the usual separator, a bare comma
      continue;
    }
    while (p != end && IsBlank(*p)) ++p;
    if (p == end || *p == ';') break;
    if (*p != ',') return giveUp();
    ++p;
    while (p != end && IsBlank(*p)) ++p;
    if (p == end || !(IsDigit(*p) || *p == '+' || *p == '-' || *p == '.')) return giveUp();
  }
  if (numbers.size() < kNumberListMin) return giveUp();
  pos_ = static_cast<std::size_t>(p - begin);
  if (!AtEnd()) ++pos_;  // the ';'
  return true;
}

bool ProgramParser::ReadString(Parameter& parameter, Error& error) {
  parameter.kind = ParameterKind::String;
  const char quote = text_[pos_++];
  while (!AtEnd()) {
    const char c = text_[pos_++];
    if (c != quote) {
      parameter.text += c;
      continue;
    }
    if (!AtEnd() && Peek() == quote) {
      parameter.text += quote;
      ++pos_;
      continue;
    }
    return true;
  }
  error = Fail(err::kInvalidStringData, "the string is not closed");
  return false;
}

bool ProgramParser::ReadBlock(Parameter& parameter, Error& error) {
  parameter.kind = ParameterKind::Block;
  ++pos_;
  if (AtEnd() || !IsDigit(Peek())) {
    error = Fail(err::kDataTypeError, "'#' not followed by a block's digit count");
    return false;
  }
  const int lengthDigits = Peek() - '0';
  ++pos_;
  if (lengthDigits == 0) {
    // An indefinite block runs to the end of the message.
    parameter.block = text_.substr(pos_);
    pos_ = text_.size();
    return true;
  }
  std::uint64_t length = 0;
  for (int i = 0; i < lengthDigits; ++i) {
    if (AtEnd() || !IsDigit(Peek())) {
      error = Fail(err::kInvalidBlockData, "the block's length has fewer digits than its header says");
      return false;
    }
    length = length * 10 + static_cast<std::uint64_t>(Peek() - '0');
    ++pos_;
  }
  const std::size_t left = text_.size() - pos_;
  if (length > left) {
    error = Fail(err::kInvalidBlockData,
                 "the block announces " + std::to_string(length) + " bytes, " + std::to_string(left) + " follow");
    return false;
  }
  parameter.block = text_.substr(pos_, static_cast<std::size_t>(length));
  pos_ += static_cast<std::size_t>(length);
  return true;
}

void ProgramParser::SkipUnit() {
  while (!AtEnd()) {
    const char c = text_[pos_++];
    if (c == ';') return;
    if (c == '"' || c == '\'') {
      // To the closing quote (a doubled quote closes and opens again).
      while (!AtEnd() && text_[pos_] != c) ++pos_;
      if (!AtEnd()) ++pos_;
    } else if (c == '#' && !AtEnd() && IsDigit(Peek()) && Peek() != '0') {
      // A well-formed definite block is passed over whole, ';' bytes and all.
      const int lengthDigits = Peek() - '0';
      std::size_t p = pos_ + 1;
      std::uint64_t length = 0;
      int read = 0;
      for (; read < lengthDigits && p < text_.size() && IsDigit(text_[p]); ++read, ++p) {
        length = length * 10 + static_cast<std::uint64_t>(text_[p] - '0');
      }
      if (read == lengthDigits && length <= text_.size() - p) pos_ = p + static_cast<std::size_t>(length);
    }
  }
}

}  // namespace qmx::scpi
