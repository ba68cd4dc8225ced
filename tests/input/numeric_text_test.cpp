/*
 * Tests the conversions between text and numbers in two ways: tables of chosen inputs with their
 * exact results, and thousands of generated texts compared with an independent conversion. Most
 * double results are compared as bit patterns, through one shared table walker or directly, so a
 * wrong sign of zero or a last-bit rounding error fails. The generated tests first build a text,
 * then ask std::from_chars, the C library or a regular expression for the verdict, and last hold
 * the code under test to it. Their random engines have fixed seeds, so a failure comes back on the
 * next run. The last test repeats a few conversions under a locale whose decimal mark is a comma.
 */
#include "input/numeric_text.h"

#include <gtest/gtest.h>

#include <bit>
#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <optional>
#include <random>
#include <regex>
#include <stdlib.h>
#include <string>
#include <system_error>
#include <vector>

#include "input/decimal_digits.h"
#include "tests/support/comma_locale.h"
#include "tests/support/skip_or_fail.h"

namespace qmx {
namespace {

// Bit patterns, so that -0.0 and 0.0 differ and a value off by one unit in
// the last place fails.
std::uint64_t Bits(double v) { return std::bit_cast<std::uint64_t>(v); }

// One input with its expected outcome; an empty value means that the parser must return false, not
// that the result goes unchecked.
struct DoubleRow {
  std::string text;
  std::optional<double> value;  // nothing: refused
};

// Takes the parser as a function pointer, so one walker serves the tables of ParseVoltageText and
// ParseDoubleText alike. It uses EXPECT rather than ASSERT, so one bad row doesn't hide the rows
// after it.
void ExpectDoubleRows(const std::vector<DoubleRow>& rows, bool (*parse)(std::string_view, double&)) {
  for (const DoubleRow& row : rows) {
    // No row expects 12345.0, so a parser that returns true without writing its result fails the
    // bit comparison below.
    double value = 12345.0;
    const bool ok = parse(row.text, value);
    EXPECT_EQ(ok, row.value.has_value()) << "text [" << row.text << "]";
    // Both sides must hold a value before the comparison: dereferencing an empty optional is
    // undefined, and a mismatch has already been reported above.
    if (ok && row.value) {
      EXPECT_EQ(Bits(value), Bits(*row.value)) << "text [" << row.text << "] gave " << value;
    }
  }
}

constexpr double kMax = std::numeric_limits<double>::max();
// The smallest positive double, 2^-1074 or about 4.94e-324; half of it is the border between
// rounding up to it and underflowing to zero.
constexpr double kDenormMin = std::numeric_limits<double>::denorm_min();
// 2^1024 - 2^970, in full.
const std::string kHalfwayAboveMax =
    "1797693134862315807937289714053034150799341327100378269361737789804449682927647509466490179775872070"
    "9633028641669288791094655554785194040263065748867150582068190890200070838367627385484581771153176447"
    "5730270069855571366959622842914819860834936475292719074168444365510704342711559699508093042880177904"
    "174497792";

// This form is narrower than ParseDoubleText's in some places and wider in others. A plus sign is
// refused before the number and in the exponent, and so are spaces and the empty text, yet a lone
// point counts as 0 and "-." as negative zero. Either case of E or D starts the exponent.
// Underflow gives a zero that keeps its sign ("-1E-400" is -0.0), while overflow is refused.
TEST(ParseVoltageText, AcceptsTheEntryFormAndRefusesEverythingElse) {
  ExpectDoubleRows(
      {
          {"5", 5.0},
          {"-2.5", -2.5},
          {"5.", 5.0},
          {".5", 0.5},
          {"-.5", -0.5},
          {".", 0.0},
          {"-.", -0.0},
          {"007", 7.0},
          {"1e3", 1000.0},
          {"1E-3", 0.001},
          {"2.5d1", 25.0},
          {".5e1", 5.0},
          {"5.E2", 500.0},
          {"-.5e-1", -0.05},
          {"1E-400", 0.0},
          {"-1E-400", -0.0},
          {"", std::nullopt},
          {"-", std::nullopt},
          {"+1", std::nullopt},
          {"1,5", std::nullopt},
          {" 1", std::nullopt},
          {"1 ", std::nullopt},
          {"1.2.3", std::nullopt},
          {"--1", std::nullopt},
          {"1-", std::nullopt},
          {"1E+3", std::nullopt},
          {"1E", std::nullopt},
          {"E3", std::nullopt},
          {"1e-", std::nullopt},
          {"1e--2", std::nullopt},
          {"1E3.0", std::nullopt},
          {"1E3E2", std::nullopt},
          {"1D2E3", std::nullopt},
          {"12V", std::nullopt},
          {"\xEF\xBC\x91", std::nullopt},  // full-width digit one
          {"1E400", std::nullopt},
          {"-1E400", std::nullopt},
          {"inf", std::nullopt},
          {"nan", std::nullopt},
      },
      ParseVoltageText);
}

// The largest accepted value is 4294967294, one below the largest 32-bit number. The limit applies
// to the value and not to the length of the text: "00004294967294" passes with its leading zeros,
// while "4294967295" fails. Signs, points, exponents and inner spaces are refused.
TEST(ParseStepTimeText, AcceptsDigitsBelowTheAllOnesValue) {
  struct Row {
    std::string text;
    std::optional<std::uint32_t> value;
  };
  const std::vector<Row> rows{
      {"1", 1u},           {"0010", 10u},         {"0", 0u},
      {"65536", 65536u},   {"4294967294", 4294967294u}, {"00004294967294", 4294967294u},
      {"4294967295", {}},  {"4294967296", {}},    {"99999999999999999999", {}},
      {"", {}},            {"5.", {}},            {".", {}},
      {"1.5", {}},         {"-1", {}},            {"+1", {}},
      {"1 0", {}},         {"1e3", {}},           {"\xEF\xBC\x91", {}},
  };
  for (const Row& row : rows) {
    // No row expects 77, so an accepted text whose value was never written shows up as a mismatch.
    std::uint32_t value = 77;
    const bool ok = ParseStepTimeText(row.text, value);
    EXPECT_EQ(ok, row.value.has_value()) << "text [" << row.text << "]";
    if (ok && row.value) {
      EXPECT_EQ(value, *row.value) << "text [" << row.text << "]";
    }
  }
}

// Leading white space, a plus sign and a signed exponent are allowed here, but trailing white
// space is not. The empty text gives 0, whereas three spaces are refused, as are a lone point and
// a lone sign; keep these cases apart when changing how the start of the text is skipped. Names
// for infinity and NaN and hexadecimal numbers are refused too, although strtod would take them.
TEST(ParseDoubleText, AcceptsOneWholeDecimalNumber) {
  ExpectDoubleRows(
      {
          {"1.5", 1.5},
          {"-.5", -0.5},
          {"+5", 5.0},
          {"5.", 5.0},
          {".5E1", 5.0},
          {"1D3", 1000.0},
          {"1d-2", 0.01},
          {"1e+2", 100.0},
          {"   1.5", 1.5},
          {" \t\n\v\f\r-1.5", -1.5},
          {"-0", -0.0},
          {"", 0.0},  // nothing left to read
          {".", std::nullopt},
          {"-", std::nullopt},
          {"+", std::nullopt},
          {"E", std::nullopt},
          {"D", std::nullopt},
          {"1E", std::nullopt},
          {"1E+", std::nullopt},
          {"1.2.3", std::nullopt},
          {"1-2", std::nullopt},
          {"1E3.5", std::nullopt},
          {"1.5 ", std::nullopt},
          {"   ", std::nullopt},
          {"+-1", std::nullopt},
          {"1e+-2", std::nullopt},
          {"1,5", std::nullopt},
          {"inf", std::nullopt},
          {"-inf", std::nullopt},
          {"infinity", std::nullopt},
          {"nan", std::nullopt},
          {"NAN", std::nullopt},
          {"0x10", std::nullopt},
          {"1\xB5", std::nullopt},
      },
      ParseDoubleText);
}

// Overflow and underflow are judged on the whole number, not on the exponent alone: 23 decimals
// with e330 give 1e-23 * 1e330 = 1e307, which is finite. Likewise 1e-323 is about 2.02 times the
// smallest denormal and rounds to twice it. Swapping the last digit 2 of the halfway text for a 1
// puts the number just below the tie, so it comes down to the largest double instead of being
// refused.
TEST(ParseDoubleText, RoundsCorrectlyAtTheLimitsOfTheFormat) {
  ExpectDoubleRows(
      {
          // 2^53 + 1 lies halfway between two doubles: ties go to even, and a
          // digit far beyond 17 significant ones decides a near-tie.
          {"9007199254740993", 9007199254740992.0},
          {"9007199254740993.0000000000000000000000001", 9007199254740994.0},
          {"9007199254740992.9999999999999999999999999", 9007199254740992.0},
          {"0.1000000000000000055511151231257827021181583404541015625", 0.1},
          {"2.2250738585072011e-308", std::bit_cast<double>(std::uint64_t{0x000FFFFFFFFFFFFF})},
          {"4.9406564584124654e-324", kDenormMin},
          {"2.4703282292062328e-324", kDenormMin},  // just above half the smallest denormal
          {"2.4703282292062327e-324", 0.0},         // just below: underflows to zero
          {"1.7976931348623157e308", kMax},
          {"-1.7976931348623157E308", -kMax},
          {"1.7976931348623158e308", kMax},
          {"1.7976931348623159e308", std::nullopt},
          {"-1.7976931348623159e308", std::nullopt},
          // Exactly halfway between the largest double and 2^1024 rounds to
          // even, which is infinity; one less stays finite.
          {kHalfwayAboveMax, std::nullopt},
          {kHalfwayAboveMax.substr(0, kHalfwayAboveMax.size() - 1) + "1", kMax},
          {"1e400", std::nullopt},
          {"-1e400", std::nullopt},
          {"1e99999999999999999999", std::nullopt},
          {"0.00000000000000000000001e330", 1e307},
          {"1e-400", 0.0},
          {"-1e-400", -0.0},
          {"1e-99999999999999999999", 0.0},
          {"1e-323", 2 * kDenormMin},
          {"0e99999", 0.0},
          // Either side of the short way (a whole number up to 2^53 and a
          // power of ten up to 10^22, each exact) and the general one.
          {"9007199254740992", 9007199254740992.0},
          {"9007199254740991e-22", 9.007199254740991e-7},
          {"9007199254740991e22", 9.007199254740991e37},
          {"1234567890123456789", 1234567890123456789.0},
          {"12345678901234567890e-3", 12345678901234567.890},
          {"1e22", 1e22},
          {"1e23", 1e23},
          {"3e-23", 3e-23},
          {"0.0000000000000000000001", 1e-22},
          // Up to 19 significant digits and 10^-19 to 10^19 the exact way:
          // (2^53 + 1) / 8 and (2^53 + 3) / 8 are ties (to even: down, then
          // up), and so is 9007199254741125 * 2^11 above 2^64; a last digit
          // of 1 more or less is not.
          {"1125899906842624.125", 1125899906842624.0},
          {"1125899906842624.1251", 1125899906842624.25},
          {"1125899906842624.1249", 1125899906842624.0},
          {"1125899906842624.375", 1125899906842624.5},
          {"18446744073709824e3", 18446744073709821952.0},
          {"18446744073709825e3", 18446744073709826048.0},
          {"18446744073709823e3", 18446744073709821952.0},
          {"90071992547409930e0", 90071992547409936.0},
          {"9007199254740995e19", 9.007199254740996e34},
          {"9999999999999999999e19", 1e38},
          {"9999999999999999999e-19", 0.9999999999999999999},
          {"1000000000000000001e-19", 0.1000000000000000001},
          {"-9.989999771118164", -9.989999771118164},
          {"00012.500", 12.5},
          {"4.35", 4.35},
          {"5.", 5.0},
          {"-0", -0.0},
          {"-0.0e+5", -0.0},
          // A long text with the D spelling goes through a copy of its own.
          {"0." + std::string(70, '0') + "125D73", 125.0},
          {"-0." + std::string(70, '0') + "125d+71", -1.25},
      },
      ParseDoubleText);
}

// The two flags allow a minus sign and a decimal point, in that order. Even with both set, the
// minus may stand only at the front and the point needs a digit on each side, so ".5", "5." and
// "-5." fail under all four settings.
TEST(IsNumberText, AcceptsPlainNumbersOfTheAllowedForm) {
  struct Row {
    std::string text;
    // The expected answers for the four flag settings, in the order in which the loop below asks
    // for them.
    bool both, minusOnly, pointOnly, neither;
  };
  const std::vector<Row> rows{
      {"5", true, true, true, true},        {"123", true, true, true, true},
      {"-5", true, true, false, false},     {"5.5", true, false, true, false},
      {"-5.5", true, false, false, false},  {"", false, false, false, false},
      {"-", false, false, false, false},    {".", false, false, false, false},
      {".5", false, false, false, false},   {"-.5", false, false, false, false},
      {"5.", false, false, false, false},   {"5-", false, false, false, false},
      {"--5", false, false, false, false},  {"5..5", false, false, false, false},
      {"5.5.5", false, false, false, false}, {"-5.", false, false, false, false},
      {"+5", false, false, false, false},   {" 5", false, false, false, false},
      {"5e1", false, false, false, false},  {"\xEF\xBC\x95", false, false, false, false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(IsNumberText(row.text, true, true), row.both) << "[" << row.text << "] both";
    EXPECT_EQ(IsNumberText(row.text, true, false), row.minusOnly) << "[" << row.text << "] minus only";
    EXPECT_EQ(IsNumberText(row.text, false, true), row.pointOnly) << "[" << row.text << "] point only";
    EXPECT_EQ(IsNumberText(row.text, false, false), row.neither) << "[" << row.text << "] neither";
  }
}

// These helpers look at bytes and don't judge whether the text is a number: IsAllNumberChars
// accepts the empty text and "-1.-.", both of which IsNumberText refuses.
TEST(NumericTextHelpers, CountFindAndClassifyBytes) {
  EXPECT_TRUE(IsAllNumberChars("", false, false));
  EXPECT_TRUE(IsAllNumberChars("-1.-.", true, true));
  EXPECT_FALSE(IsAllNumberChars("-1", false, true));
  EXPECT_FALSE(IsAllNumberChars("1.", true, false));
  EXPECT_FALSE(IsAllNumberChars("1\xB1", true, true));  // a byte above 0x7F is never a digit

  EXPECT_EQ(CountChar("a-b-c-", '-'), 3);
  EXPECT_EQ(CountChar("", '-'), 0);

  // Starting from 99, which is neither a result nor the -1 of a failed search, shows that the
  // output is written on failure as well.
  int position = 99;
  EXPECT_TRUE(FindFirstChar("x.y.z", '.', position));
  EXPECT_EQ(position, 1);
  EXPECT_FALSE(FindFirstChar("xyz", '.', position));
  EXPECT_EQ(position, -1);
  position = 99;
  EXPECT_FALSE(FindFirstChar("", '.', position));
  EXPECT_EQ(position, -1);

  // Counts the bytes behind the last match, so "1.2.345" gives 3. A match at the very end gives
  // true with 0, which callers can tell from no match at all: false with -1.
  int count = 99;
  EXPECT_TRUE(CountCharsAfterLast("1.2.345", '.', count));
  EXPECT_EQ(count, 3);
  EXPECT_TRUE(CountCharsAfterLast("12.", '.', count));
  EXPECT_EQ(count, 0);
  EXPECT_FALSE(CountCharsAfterLast("12", '.', count));
  EXPECT_EQ(count, -1);

  // A zero is put in wherever a point lacks a digit beside it, so "." becomes "0.0" and "-.5"
  // becomes "-0.5". Text without a point stays as it is, and so do surplus points: "1.2." merely
  // gains its last zero.
  const std::vector<std::pair<std::string, std::string>> normalized{
      {"5.", "5.0"}, {".5", "0.5"}, {"-.5", "-0.5"}, {".", "0.0"}, {"-.", "-0.0"},
      {"", ""},      {"-", "-"},    {"5.5", "5.5"},  {"-5", "-5"}, {"1.2.", "1.2.0"},
  };
  for (const auto& [in, out] : normalized) {
    // The text is changed in place, so a copy is passed and the original stays available for the
    // failure message.
    std::string text = in;
    NormalizePointText(text);
    EXPECT_EQ(text, out) << "[" << in << "]";
  }

  // The all-ones value doubles as the mark of saturation, which is why 4294967295 is refused even
  // though it fits in 32 bits.
  std::uint32_t value = 0;
  EXPECT_TRUE(ParseUnsignedText("4294967294", value));
  EXPECT_EQ(value, 4294967294u);
  EXPECT_FALSE(ParseUnsignedText("4294967295", value));
  EXPECT_EQ(value, 4294967295u);  // saturated
  // This number is 10 * 2^64 + 10. An accumulator that wrapped at 64 bits would end at 10 and look
  // valid, so the limit has to be applied while the digits are being read.
  EXPECT_FALSE(ParseUnsignedText("184467440737095516170", value));
  EXPECT_EQ(value, 4294967295u);
  EXPECT_FALSE(ParseUnsignedText("12a", value));

  std::string text;
  EXPECT_TRUE(Int64ToText(0, text));
  EXPECT_EQ(text, "0");
  EXPECT_TRUE(Int64ToText(-42, text));
  EXPECT_EQ(text, "-42");
  // The magnitude of the smallest 64-bit integer, 9223372036854775808, doesn't fit in the signed
  // type, so a conversion that simply negated the value first would overflow.
  EXPECT_TRUE(Int64ToText(std::numeric_limits<std::int64_t>::min(), text));
  EXPECT_EQ(text, "-9223372036854775808");
}

// Code 2 writes the integer as it is; code 3 reads it as thousandths and drops trailing zeros, and
// the point too when nothing is left behind it: 1500 gives "1.5", 1050 gives "1.05" and 1000 gives
// "1". Zeros right after the point stay, so -7 gives "-0.007". Of the refused codes, -1 leaves an
// empty text and 5 leaves the digits without their sign.
TEST(FixedPointText, WritesWholeNumbersAndThousandths) {
  struct Row {
    std::int64_t value;
    std::int32_t code;
    bool ok;
    std::string text;
  };
  const std::vector<Row> rows{
      {0, 2, true, "0"},
      {999, 2, true, "999"},
      {100, 2, true, "100"},
      {1000, 2, true, "1000"},
      {-25, 2, true, "-25"},
      {0, 3, true, "0"},
      {1, 3, true, "0.001"},
      {5, 3, true, "0.005"},
      {1000, 3, true, "1"},
      {1500, 3, true, "1.5"},
      {1050, 3, true, "1.05"},
      {123, 3, true, "0.123"},
      {60000, 3, true, "60"},
      {-1500, 3, true, "-1.5"},
      {-7, 3, true, "-0.007"},
      {std::numeric_limits<std::int64_t>::min(), 3, true, "-9223372036854775.808"},
      {1500, -1, false, ""},
      {-1500, 5, false, "1500"},  // unknown code: the bare digits
  };
  for (const Row& row : rows) {
    // The old content must be replaced and not appended to, also when the call returns false.
    std::string text = "old";
    EXPECT_EQ(FixedPointText(row.value, row.code, text), row.ok) << row.value << " code " << row.code;
    EXPECT_EQ(text, row.text) << row.value << " code " << row.code;
  }
}

// The C library's own decimal conversion in the "C" locale, as an oracle
// independent of the code under test.
double CLocaleStrtod(const std::string& text, bool& rangeError) {
#ifdef _WIN32
  // A locale object of its own keeps the decimal mark a point without touching the process locale.
  // Being static, it is created on the first call and then reused by the thousands of later ones.
  static const _locale_t cLocale = _create_locale(LC_ALL, "C");
  errno = 0;
  const double v = _strtod_l(text.c_str(), nullptr, cLocale);
#else
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  // The conversion sets errno on a range error but doesn't clear it on success, so a stale ERANGE
  // from an earlier call would otherwise be reported for this text.
  errno = 0;
  const double v = strtod_l(text.c_str(), nullptr, cLocale);
#endif
  // ERANGE covers results too large and too small alike; the caller has to look at the returned
  // value to tell which it was.
  rangeError = errno == ERANGE;
  return v;
}

// Each round builds two spellings of one number: the text for ParseDoubleText, with white space, a
// sign and any of four exponent letters, and a plain one that std::from_chars can read. The sign
// is put back on the expected value afterwards.
TEST(ParseDoubleText, MatchesTheStandardConversionOnGeneratedNumbers) {
  // The seed fixes the engine's output, but the standard leaves the algorithm of
  // uniform_int_distribution open, so another standard library may draw other texts from the same
  // seed.
  std::mt19937_64 random(20240611);
  auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  auto digits = [&](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s.push_back(static_cast<char>('0' + pick(0, 9)));
    return s;
  };
  const char* const spaces = " \t\n\v\f\r";
  const char* const letters = "EeDd";
  int converted = 0;
  int overflows = 0;
  int underflows = 0;
  for (int n = 0; n < 20000; ++n) {
    std::string text;
    // The count runs from -4 to 2, so the loop adds a space in only two of seven draws: 5 gives
    // one and 6 gives two.
    for (int i = pick(0, 6) - 4; i > 0; --i) text.push_back(spaces[pick(0, 5)]);
    const int sign = pick(0, 2);  // none, plus, minus
    if (sign == 1) text.push_back('+');
    if (sign == 2) text.push_back('-');
    std::string canonical;  // what std::from_chars reads: no sign, E for D
    // About one text in four may have up to 40 digits here, more than 64 bits can hold; the rest
    // stay short.
    std::string intPart = digits(pick(0, 3) == 0 ? pick(0, 40) : pick(0, 4));
    std::string fracPart;
    const bool point = pick(0, 1) == 1;
    if (point) fracPart = digits(pick(0, 3) == 0 ? pick(0, 40) : pick(0, 6));
    // A number needs at least one digit on either side of the point; without this, an empty text
    // or a lone point could come out.
    if (intPart.empty() && fracPart.empty()) intPart = digits(1);
    canonical = intPart + (point ? "." : "") + fracPart;
    if (pick(0, 2) != 0) {
      const char letter = letters[pick(0, 3)];
      const int expSign = pick(0, 2);
      // One exponent in five lies between 280 and 420, around the ends of the double range near
      // 10^308 and 10^-324, so that overflow and underflow both occur.
      const int magnitude = pick(0, 4) == 0 ? pick(280, 420) : pick(0, 30);
      std::string exponent = (expSign == 1 ? "+" : expSign == 2 ? "-" : "") + std::to_string(magnitude);
      canonical += "e" + exponent;
      text += intPart + (point ? "." : "") + fracPart + letter + exponent;
    } else {
      text += canonical;
    }

    double value = 0.0;
    const bool ok = ParseDoubleText(text, value);

    double expected = 0.0;
    const std::from_chars_result r = std::from_chars(canonical.data(), canonical.data() + canonical.size(), expected);
    // from_chars stops at the first byte it can't use. Unless it reached the end, the expected
    // value would belong to a mere prefix of the number.
    ASSERT_EQ(r.ptr, canonical.data() + canonical.size()) << canonical;
    if (r.ec == std::errc{}) {
      ++converted;
      // Negation turns 0.0 into -0.0, so the bit comparison also covers negative zeros.
      if (sign == 2) expected = -expected;
      ASSERT_TRUE(ok) << "[" << text << "]";
      ASSERT_EQ(Bits(value), Bits(expected)) << "[" << text << "]";
    } else {
      bool rangeError = false;
      // from_chars reports overflow and underflow with the same error code and leaves its result
      // unwritten, so strtod is asked which of the two it was: infinity means overflow, which must
      // be refused, and zero means underflow, which must be accepted.
      const double oracle = CLocaleStrtod(canonical, rangeError);
      ASSERT_TRUE(rangeError) << canonical;
      if (std::isinf(oracle)) {
        ++overflows;
        ASSERT_FALSE(ok) << "[" << text << "] overflows";
      } else {
        ++underflows;
        ASSERT_EQ(oracle, 0.0) << canonical;
        ASSERT_TRUE(ok) << "[" << text << "] underflows";
        ASSERT_EQ(Bits(value), Bits(sign == 2 ? -0.0 : 0.0)) << "[" << text << "]";
      }
    }
  }
  // The generator reaches every outcome.
  EXPECT_GT(converted, 10000);
  EXPECT_GT(overflows, 100);
  EXPECT_GT(underflows, 100);
}

// Long mantissas near the exact way's limits (16 to 20 significant digits,
// exponents around +-19), with every digit pattern's last digits drawn so
// that near-ties and ties (a 5 followed by zeros) come up often.
TEST(ParseDoubleText, MatchesTheStandardConversionOnLongMantissas) {
  std::mt19937_64 random(20261218);
  auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  const char* const endings[] = {"", "5", "50", "500", "49", "51", "4999", "5001"};
  for (int n = 0; n < 200000; ++n) {
    // The first digit is never 0, so each digit of the mantissa counts as significant.
    std::string digits(1, static_cast<char>('1' + pick(0, 8)));
    // With the ending, the mantissa has 15 to 23 digits: 15 with an empty ending, 19 + 4 with
    // "5001".
    const int length = pick(15, 19);
    while (static_cast<int>(digits.size()) < length) digits.push_back(static_cast<char>('0' + pick(0, 9)));
    digits += endings[pick(0, 7)];
    // The point may fall before the first digit or after the last; both parsers read ".123" and
    // "123.".
    const int point = pick(0, static_cast<int>(digits.size()));
    std::string text = (pick(0, 1) == 1 ? "-" : "") + digits.substr(0, point) + "." + digits.substr(point);
    // The values stay between about 10^-26 and 10^48, far from the limits of a double, which is
    // why the parser can be required to succeed each time.
    if (pick(0, 1) == 1) text += "e" + std::to_string(pick(-25, 25));
    double value = 0.0;
    double expected = 0.0;
    ASSERT_TRUE(ParseDoubleText(text, value)) << text;
    // from_chars reads a leading minus itself, and no plus sign or D is generated here, so both
    // parsers get the very same text.
    const std::from_chars_result r = std::from_chars(text.data(), text.data() + text.size(), expected);
    ASSERT_EQ(r.ptr, text.data() + text.size()) << text;
    ASSERT_EQ(Bits(value), Bits(expected)) << text;
  }
}

// DecimalToDouble computes digits * 10^exponent and may decline, returning false. Zero is answered
// whatever the exponent, here even with 400, and keeps its sign.
TEST(DecimalToDouble, IsExactWhereItAnswers) {
  // Beyond the short way (a whole number up to 2^53, 10^-22 to 10^22) it
  // needs 128-bit integers, which 32-bit builds do not have: there it
  // answers nothing and the text is converted instead.
#if defined(__SIZEOF_INT128__)
  constexpr bool kWide = true;
#else
  constexpr bool kWide = false;
#endif
  struct Row {
    std::uint64_t digits;
    int exponent;
    bool negative;
    std::optional<double> value;
    // Marks rows that need the 128-bit way. A build without it must return false for them, so the
    // same row then tests the refusal.
    bool wide;
  };
  // The fourth row is 1125899906842624125 * 10^-3, a tie between ...624 and ...624.25 that goes to
  // the even neighbour below. The last three rows show the two limits: 17 digits exceed 2^53 and
  // so allow powers up to 19 but not 20, while a small number such as 1 may go up to 22 but not
  // 23.
  const Row rows[] = {
      {0, 400, true, -0.0, false},
      {1, -22, false, 1e-22, false},
      {9007199254740993, 0, false, 9007199254740992.0, true},
      {9007199254740993ULL * 125, -3, false, 1125899906842624.0, true},
      {18446744073709551615ULL, 19, false, 1.8446744073709552e38, true},
      {18446744073709551615ULL, -19, true, -1.8446744073709551615, true},
      {12345678901234567ULL, 20, false, std::nullopt, false},
      {12345678901234567ULL, -20, false, std::nullopt, false},
      {1, 23, false, std::nullopt, false},
  };
  for (const Row& row : rows) {
    double value = 7.0;
    const bool ok = DecimalToDouble(row.digits, row.exponent, row.negative, value);
    ASSERT_EQ(ok, row.value.has_value() && (kWide || !row.wide)) << row.digits << "e" << row.exponent;
    if (ok) {
      EXPECT_EQ(Bits(value), Bits(*row.value)) << row.digits << "e" << row.exponent;
    } else {
      EXPECT_EQ(value, 7.0) << "nothing is written without an answer";
    }
  }
}

// Two of the literals are split on purpose: digits right after "\0" would be read into the octal
// escape, and after "\xB9" into the hexadecimal one. The text with the NUL also states its length
// of 10, since it would otherwise end at that byte.
TEST(AccumulateDigits, TakesDigitsUpToTheFirstOther) {
  // Eight digits at a time, then the 0 to 7 before another byte, whatever
  // follows it, or byte by byte near the end.
  const std::string texts[] = {"",         "7",          "12345678",          "123456789x",
                               "0000000000000000012",    "98765432109876543,1", "x2345678901",
                               "1,23456789", "1234567.12345678", "123456789012345.000000000", "98765E+123456",
                               std::string("42\0" "4567890", 10), "1234567\xB9" "123"};
  for (const std::string& text : texts) {
    // The digits are appended to the value passed in, not started from zero: from 4, "12345678"
    // must give 412345678. With a start of 0, a function that overwrote the value would pass
    // unnoticed.
    std::uint64_t value = 4;
    const char* end = AccumulateDigits(text.data(), text.data() + text.size(), value);
    std::uint64_t expected = 4;
    std::size_t i = 0;
    // The plain byte-by-byte reference. Its arithmetic is unsigned, so a long run of digits would
    // wrap modulo 2^64 and not be undefined.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) expected = expected * 10 + (text[i] - '0');
    EXPECT_EQ(end - text.data(), static_cast<std::ptrdiff_t>(i)) << text;
    EXPECT_EQ(value, expected) << text;
  }
}

TEST(ParseDoubleText, RefusesGeneratedNonNumbers) {
  // The grammar written independently as a regular expression.
  const std::regex grammar(R"(^[ \t\n\v\f\r]*[+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([EeDd][+-]?[0-9]+)?$)");
  // The NUL is added as a single char because a string built from a literal ends at the first NUL.
  const std::string alphabet = std::string("0123456789+-.EeDd \t\r\n,;xXinfaINF") + '\0' + "\x80\xB5\xFF";
  std::mt19937_64 random(77);
  auto pick = [&](std::size_t high) { return std::uniform_int_distribution<std::size_t>(0, high)(random); };
  int accepted = 0;
  int refused = 0;
  for (int n = 0; n < 20000; ++n) {
    std::string text;
    // The length is 1 to 8, never 0: ParseDoubleText accepts the empty text as zero, but the
    // grammar above requires a digit, so an empty text would make the two disagree.
    for (std::size_t i = pick(7) + 1; i > 0; --i) text.push_back(alphabet[pick(alphabet.size() - 1)]);
    double value = 0.0;
    const bool ok = ParseDoubleText(text, value);
    bool expected = std::regex_match(text, grammar);
    if (expected) {
      std::string canonical = text;
      for (char& c : canonical) {
        // strtod doesn't know D as an exponent letter and would stop in front of it, so the copy
        // gets an e instead.
        if (c == 'D' || c == 'd') c = 'e';
      }
      bool rangeError = false;
      const double oracle = CLocaleStrtod(canonical, rangeError);
      // Eight bytes are enough to overflow, as in "9e999". Underflow needs no such exception,
      // since it is accepted as a zero.
      expected = !std::isinf(oracle);  // an overflow is refused
      if (ok) {
        ASSERT_EQ(Bits(value), Bits(oracle)) << "[" << text << "]";
      }
    }
    ASSERT_EQ(ok, expected) << "[" << text << "]";
    ++(ok ? accepted : refused);
  }
  EXPECT_GT(accepted, 500);
  EXPECT_GT(refused, 5000);
}

// Values that are not finite give an empty text. A negative value that rounds to zero keeps its
// sign, so -0.00004 with four decimals is "-0.0000", and with no decimals the point is left out as
// well.
TEST(FixedDecimalText, RoundsToTheDecimalsAsked) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double value;
    int decimals;
    const char* text;
  } rows[] = {
      {2.5, 4, "2.5000"}, {-0.00004, 4, "-0.0000"}, {1.23456, 2, "1.23"}, {1638.4, 0, "1638"}, {-10.0, 1, "-10.0"},
      {inf, 4, ""},       {-inf, 4, ""},            {std::nan(""), 4, ""},
  };
  for (const auto& row : rows) EXPECT_EQ(FixedDecimalText(row.value, row.decimals), row.text) << row.value;
}

// Qt sets the process locale from the environment; numbers must not change
// with it. The comma-decimal locale is built beside the test.
TEST(NumericTextLocale, ConversionsIgnoreACommaDecimalLocale) {
  // The object needs a name: an unnamed temporary would be destroyed at the end of this statement,
  // before the checks below run.
  const test::CommaDecimalLocale comma;
  if (!comma.Active()) {
    QMX42R_SKIP_OR_FAIL() << "no comma-decimal locale could be set up";
  }

  double v = 0.0;
  std::uint32_t u = 0;
  std::string text;
  EXPECT_TRUE(ParseDoubleText("2.5", v));
  // A conversion that followed the locale would stop at the point and find 2, and would take "2,5"
  // instead.
  EXPECT_EQ(v, 2.5);
  EXPECT_FALSE(ParseDoubleText("2,5", v));
  EXPECT_TRUE(ParseDoubleText("-1.25D2", v));
  EXPECT_EQ(v, -125.0);
  EXPECT_TRUE(ParseVoltageText("-.5", v));
  EXPECT_EQ(v, -0.5);
  EXPECT_FALSE(ParseVoltageText("2,5", v));
  EXPECT_TRUE(ParseStepTimeText("65536", u));
  EXPECT_EQ(u, 65536u);
  EXPECT_TRUE(FixedPointText(1500, 3, text));
  EXPECT_EQ(text, "1.5");
  // The values of seven digits would also reveal a thousands separator slipping into the output.
  EXPECT_TRUE(FixedPointText(-1234567, 3, text));
  EXPECT_EQ(text, "-1234.567");
  EXPECT_TRUE(Int64ToText(-1234567, text));
  EXPECT_EQ(text, "-1234567");
  EXPECT_EQ(FixedDecimalText(-2.5, 4), "-2.5000");
}

}  // namespace
}  // namespace qmx
