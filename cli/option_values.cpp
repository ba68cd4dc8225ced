/*
 * Judges the text of options and arguments. Voltage and step time go to the shared entry rules,
 * while mode, scale and serial number are read here and must match as a whole; those three leave
 * the caller's value untouched when they refuse.
 */
#include "cli/option_values.h"

#include <array>
#include <charconv>

#include "core/limits.h"
#include "input/entry_rules.h"
#include "input/numeric_text.h"

namespace qmx::cli {

namespace {

// The position is the mode number, so the order must not change; kModeKeywords in the header lists
// the same words for messages.
constexpr std::array<const char*, 6> kKeywords = {
    "direct", "pc", "trigger-rising", "trigger-falling", "step-rising", "step-falling",
};

}  // namespace

const char* ModeKeyword(std::int32_t mode) {
  // Negative values are turned away before the cast, which would make them huge indexes.
  if (mode < 0 || mode >= static_cast<std::int32_t>(kKeywords.size())) return nullptr;
  return kKeywords[static_cast<std::size_t>(mode)];
}

bool ParseModeValue(std::string_view text, std::uint8_t& mode, std::string& message) {
  for (std::size_t m = 0; m < kKeywords.size(); ++m) {
    if (text == kKeywords[m]) {
      mode = static_cast<std::uint8_t>(m);
      return true;
    }
  }
  // Exactly one digit: "3" gives 3, while "03" is refused.
  if (text.size() == 1 && text[0] >= '0' && text[0] <= '0' + limits::kMaxOutputMode) {
    mode = static_cast<std::uint8_t>(text[0] - '0');
    return true;
  }
  message = "unknown mode \"" + std::string(text) + "\": use " + kModeKeywords + ", or 0 to 5";
  return false;
}

bool ParseVoltageValue(std::string_view text, double& volts, std::string& message) {
  if (ParseVoltageText(text, volts)) return true;
  message = kVoltageErrorText;
  return false;
}

bool ParseStepTimeValue(std::string_view text, std::uint32_t& ms, std::string& message) {
  if (AcceptStepTimeEntry(text, ms)) return true;
  message = kStepTimeErrorText;
  return false;
}

bool ParseScaleValue(std::string_view text, double& scale, std::string& message) {
  double value = 0.0;
  const char* end = text.data() + text.size();
  // Fixed notation: "1.5", not "15e-1", "inf" or "0x1.8p0".
  const auto result = std::from_chars(text.data(), end, value, std::chars_format::fixed);
  // "2x" is refused because reading stops before the end. The range test is negated so that NaN,
  // for which every comparison is false, is refused too.
  if (text.empty() || result.ec != std::errc{} || result.ptr != end || !(value >= 1.0 && value <= 4.0)) {
    message = "invalid scale \"" + std::string(text) + "\": a number from 1 to 4 is expected";
    return false;
  }
  scale = value;
  return true;
}

bool ParseSerialValue(std::string_view text, std::int32_t& serial, std::string& message) {
  std::int32_t value = 0;
  const char* end = text.data() + text.size();
  // from_chars takes no plus sign and no blanks, and reports overflow.
  const auto result = std::from_chars(text.data(), end, value);
  // "12a" would yield 12, but the unread "a" makes it invalid.
  if (text.empty() || result.ec != std::errc{} || result.ptr != end) {
    message = "invalid serial number \"" + std::string(text) + "\": a whole number is expected";
    return false;
  }
  serial = value;
  return true;
}

}  // namespace qmx::cli
