/*
 * Builds the text of an error reply from a code and an optional detail. FormatError takes the
 * fixed text from StandardText, appends the detail after a semicolon, then writes the code, a
 * comma and the whole text in double quotes. For example, -222 with "5 is outside 0 to 1" gives
 * -222,"Data out of range;5 is outside 0 to 1".
 */
#include "scpi/scpi_error.h"

#include <array>
#include <charconv>
#include <utility>

namespace qmx::scpi {

namespace {

// The size must follow the list: one entry too many does not compile, and one too few leaves a
// filler pair with code 0 and an empty text.
constexpr std::array<std::pair<int, std::string_view>, 33> kTexts = {{
    {err::kNoError, "No error"},
    {err::kCommandError, "Command error"},
    {err::kInvalidCharacter, "Invalid character"},
    {err::kSyntaxError, "Syntax error"},
    {err::kInvalidSeparator, "Invalid separator"},
    {err::kDataTypeError, "Data type error"},
    {err::kParameterNotAllowed, "Parameter not allowed"},
    {err::kMissingParameter, "Missing parameter"},
    {err::kMnemonicTooLong, "Program mnemonic too long"},
    {err::kUndefinedHeader, "Undefined header"},
    {err::kHeaderSuffixOutOfRange, "Header suffix out of range"},
    {err::kNumericDataError, "Numeric data error"},
    {err::kInvalidCharacterInNumber, "Invalid character in number"},
    {err::kExponentTooLarge, "Exponent too large"},
    {err::kInvalidSuffix, "Invalid suffix"},
    {err::kInvalidCharacterData, "Invalid character data"},
    {err::kInvalidStringData, "Invalid string data"},
    {err::kInvalidBlockData, "Invalid block data"},
    {err::kCommandProtected, "Command protected"},
    {err::kTriggerIgnored, "Trigger ignored"},
    {err::kInitIgnored, "Init ignored"},
    {err::kSettingsConflict, "Settings conflict"},
    {err::kDataOutOfRange, "Data out of range"},
    {err::kTooMuchData, "Too much data"},
    {err::kIllegalParameterValue, "Illegal parameter value"},
    {err::kDataStale, "Data corrupt or stale"},
    {err::kHardwareError, "Hardware error"},
    {err::kHardwareMissing, "Hardware missing"},
    {err::kQueueOverflow, "Queue overflow"},
    {err::kInputBufferOverrun, "Input buffer overrun"},
    {err::kQueryInterrupted, "Query INTERRUPTED"},
    {err::kQueryUnterminated, "Query UNTERMINATED"},
    {err::kQueryDeadlocked, "Query DEADLOCKED"},
}};

// Long enough for a unit call, its code and a remedy; short enough that a
// client's fixed read buffer takes the whole reply.
constexpr std::size_t kMaxDetail = 160;

}  // namespace

// The view points at a string literal, so it stays valid for the whole run. A code not in the
// table gets the plain "Error".
std::string_view StandardText(int code) {
  for (const auto& [number, text] : kTexts) {
    if (number == code) return text;
  }
  return "Error";
}

std::string FormatError(int code, std::string_view detail) {
  std::string text(StandardText(code));
  if (!detail.empty()) {
    text += ';';
    // The cut is made before quotes are doubled, so a detail of 160 quote characters still takes
    // 320 in the reply.
    text += detail.substr(0, kMaxDetail);
  }
  char number[16];
  const auto [end, ec] = std::to_chars(number, number + sizeof number, code);
  std::string out(number, ec == std::errc() ? end : number);
  out += ",\"";
  // A double quote is doubled so that it does not close the string early. Replacement works byte
  // by byte: a line feed becomes one '?', a two-byte UTF-8 character becomes two.
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"') {
      out += "\"\"";
    } else if (byte < 0x20 || byte > 0x7e) {
      out += '?';
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

}  // namespace qmx::scpi
