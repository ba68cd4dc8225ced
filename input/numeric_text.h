#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The tool's acceptance rules for numbers typed by the operator and read from
// step files, and the one number-to-text conversion the display needs.
//
// Every rule looks at single bytes: a byte of 0x80 or above is never a digit,
// sign, point or exponent letter, so multi-byte characters (full-width digits
// among them) fail every test. No function depends on the process locale.
// Each reports success through its result; after a false result the output
// has no meaning. None checks a range: callers choose their own limits.
namespace qmx {

// A direct-mode voltage entry: an optional leading minus; digits with at most
// one point, which may also stand first (.5), after the minus (-.5) or last
// (5.); optionally one exponent letter (E, e, D or d) and an exponent of an
// optional minus and digits. The value must be finite.
bool ParseVoltageText(std::string_view text, double& value);

// A step-time entry: one or more digits with a value below 4294967295.
bool ParseStepTimeText(std::string_view text, std::uint32_t& value);

// The whole text is one decimal number with a finite value: leading white
// space, an optional sign, a mantissa of digits with at most one point and at
// least one digit, an optional exponent (E, e, D or d, optional sign, digits).
// Correctly rounded. A magnitude too small for a double gives a signed zero.
// The empty text gives true with the value 0.
bool ParseDoubleText(std::string_view text, double& value);

// `value` as text with scale code 2 (whole number) or 3 (thousandths, shown
// with up to three decimals and no trailing zeros). Code -1 gives the empty
// text and false; any other code gives the bare digits and false.
bool FixedPointText(std::int64_t value, std::int32_t scaleCode, std::string& text);

// `value` in fixed notation with `decimals` (0 to 17) decimals, rounded to
// nearest; the empty text for a value that is not finite.
std::string FixedDecimalText(double value, int decimals);

// One or more digits; with allowMinus optionally one leading minus; with
// allowPoint optionally one point that has digits on both sides.
bool IsNumberText(std::string_view text, bool allowMinus, bool allowPoint);

// 5. -> 5.0, .5 -> 0.5, -.5 -> -0.5; other texts stay as they are.
void NormalizePointText(std::string& text);

// Every byte is a digit, or a minus / point where allowed. The empty text passes.
bool IsAllNumberChars(std::string_view text, bool allowMinus, bool allowPoint);

int CountChar(std::string_view text, char c);

// Index of the first `c`; -1 and false when absent.
bool FindFirstChar(std::string_view text, char c, int& position);

// Number of bytes after the last `c`; -1 and false when absent.
bool CountCharsAfterLast(std::string_view text, char c, int& count);

// Decimal digits to an unsigned 32-bit value, saturating at 4294967295, which
// is refused; a text holding anything but digits is refused as well.
bool ParseUnsignedText(std::string_view text, std::uint32_t& value);

// The value in decimal, minus sign when negative, nothing else.
bool Int64ToText(std::int64_t value, std::string& text);

}  // namespace qmx
