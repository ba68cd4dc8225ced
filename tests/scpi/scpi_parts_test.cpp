// The room's pure parts: the program message parser, numbers and their
// text, blocks, error texts and the status registers.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>

#include <string>
#include <vector>

#include "scpi/block_data.h"
#include "scpi/error_queue.h"
#include "scpi/parameters.h"
#include "scpi/program_parser.h"
#include "scpi/scpi_error.h"
#include "scpi/status_registers.h"
#include "tests/support/comma_locale.h"
#include "tests/support/skip_or_fail.h"

namespace qmx::scpi {
namespace {

// Each unit as "HEADER[?] kind:text|..." or "error <code>", one per entry.
std::vector<std::string> Parse(std::string_view message) {
  std::vector<std::string> out;
  ProgramParser parser(message);
  // One unit and one error serve all steps, so Next must clear what the previous unit left. A
  // stale query flag would turn "*idn? ; *rst" into "*IDN?" and "*RST?".
  ProgramUnit unit;
  Error error;
  while (true) {
    const ProgramParser::Step step = parser.Next(unit, error);
    if (step == ProgramParser::Step::End) return out;
    // A failure is recorded and reading goes on, since the parser is expected to have moved past
    // the bad unit. Only End leaves the loop, so a parser that failed without advancing would keep
    // it running forever.
    if (step == ProgramParser::Step::Failed) {
      out.push_back("error " + std::to_string(error.code));
      continue;
    }
    std::string text = unit.common ? "*" : unit.absolute ? ":" : "";
    for (std::size_t i = 0; i < unit.mnemonics.size(); ++i) text += (i ? ":" : "") + unit.mnemonics[i];
    if (unit.query) text += '?';
    for (const Parameter& p : unit.parameters) {
      // Indexed by the enumerator's value, so the order must match ParameterKind, and a new kind
      // needs an entry here or the read runs past the array.
      static constexpr const char* kKinds[] = {"num", "chr", "str", "blk"};
      // Blocks carry their bytes in a field of their own. For the rest the suffix is joined on
      // without a space, so "-.5e-3 mV" shows as "num:-.5E-3MV".
      text += std::string(" ") + kKinds[static_cast<int>(p.kind)] + ":" +
              (p.kind == ParameterKind::Block ? std::string(p.block) : p.text + p.suffix);
    }
    out.push_back(text);
  }
}

// In "#15a;" the 1 says one length digit follows and the 5 counts the bytes, so the ';' among them
// separates nothing. "#0" has no length and runs to the end of the message, taking ";c" with it.
// "#3120" promises 120 bytes that are not there. An unclosed quote swallows the following "*OPC",
// which is why that row expects a single entry. Rows with a zero byte give their length
// explicitly, as a plain literal would stop at it.
TEST(ScpiParser, SplitsAMessageIntoUnits) {
  const struct {
    std::string message;
    std::vector<std::string> units;
  } rows[] = {
      {"volt:lev 1.5;:SOUR:VOLT?", {"VOLT:LEV num:1.5", ":SOUR:VOLT?"}},
      {"  *idn? ; *rst", {"*IDN?", "*RST"}},
      {"VOLT -.5e-3 mV , 2", {"VOLT num:-.5E-3MV num:2"}},
      {"TRIG:SOUR bus", {"TRIG:SOUR chr:BUS"}},
      {"X 'it''s', \"a;b\"", {"X str:it's str:a;b"}},
      // A definite block may hold ';', LF and any byte; the next unit follows.
      {std::string("LIST #15a;\n\0b;*OPC", 19), {std::string("LIST blk:a;\n\0b", 14), "*OPC"}},
      {"LIST #0ab;c", {"LIST blk:ab;c"}},
      // A bad unit is skipped to its ';', and the rest is read.
      {"VOLT 1 2;*OPC", {"error -103", "*OPC"}},
      {"VOLT 1,;*OPC", {"error -102", "*OPC"}},
      {"VOLT(1);*OPC", {"error -102", "*OPC"}},
      {"VOLT 1..2;*OPC", {"error -121", "*OPC"}},
      {"VOLT #3120;*OPC", {"error -161", "*OPC"}},
      {"VOLT #H1F;*OPC", {"error -104", "*OPC"}},
      {"VOLT \"a;*OPC", {"error -151"}},
      {"BAD #14;;;;;*OPC", {"BAD blk:;;;;", "*OPC"}},
      {"BAD #14;;;;x;*OPC", {"error -103", "*OPC"}},
      {"ABCDEFGHIJKLM;*OPC", {"error -112", "*OPC"}},
      {":*OPC;*OPC", {"error -102", "*OPC"}},
      {"VOLT \xff;*OPC", {"error -101", "*OPC"}},
      {";;", {}},
      {"", {}},
  };
  for (const auto& row : rows) EXPECT_EQ(Parse(row.message), row.units) << row.message;
}

// Bypasses the parser, so callers write suffixes and words in capitals, the way the parser
// delivers them.
Parameter Number(std::string text, std::string suffix = {}) {
  return {ParameterKind::Numeric, std::move(text), std::move(suffix), {}};
}
Parameter Word(std::string text) { return {ParameterKind::Character, std::move(text), {}, {}}; }

TEST(ScpiParameters, NumbersWithSuffixesLimitsAndRanges) {
  // Lower limit, upper limit and default, in that order: MIN reads as -10, MAXIMUM as 10 and DEF
  // as 0. The limits themselves are allowed, so .01 KV, exactly 10, passes.
  const NumericRange volts{-10, 10, 0};
  const struct {
    Parameter parameter;
    Quantity quantity;
    int code;
    double value;
  } rows[] = {
      {Number("2.5"), Quantity::Volts, 0, 2.5},
      {Number("2500", "MV"), Quantity::Volts, 0, 2.5},
      {Number("-3", "UV"), Quantity::Volts, 0, -3e-6},
      {Number(".01", "KV"), Quantity::Volts, 0, 10},
      {Number("250", "MS"), Quantity::Seconds, 0, 0.25},
      {Word("MIN"), Quantity::Volts, 0, -10},
      {Word("MAXIMUM"), Quantity::Volts, 0, 10},
      {Word("DEF"), Quantity::Volts, 0, 0},
      {Number("10.0000001"), Quantity::Volts, err::kDataOutOfRange, 0},
      {Number("1", "S"), Quantity::Volts, err::kInvalidSuffix, 0},
      {Number("1", "V"), Quantity::Seconds, err::kInvalidSuffix, 0},
      {Word("MAXI"), Quantity::Volts, err::kInvalidCharacterData, 0},
      {Parameter{ParameterKind::String, "1", {}, {}}, Quantity::Volts, err::kDataTypeError, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.parameter.text + row.parameter.suffix);
    // Lies outside the range and matches no row, so a reader that reports success without storing
    // a value is caught.
    double value = -99;
    const Error e = ReadNumber(row.parameter, row.quantity, volts, value);
    EXPECT_EQ(e.code, row.code);
    if (row.code == 0) {
      // Compared without a tolerance: a scaled number must land on the same double as the literal.
      // For failing rows the value column is only a filler.
      EXPECT_EQ(value, row.value);
    }
  }
  std::int64_t n = 0;
  // Rounding comes before the range check: 254.5 becomes 254 and fits, while 255.6 becomes 256 and
  // is refused. 1E400 is too large for a double, so it fails as a number before any range applies.
  EXPECT_FALSE(ReadInteger(Number("254.5"), 0, 255, n).Failed());
  EXPECT_EQ(n, 254);  // ties to even, as the IEEE rounding does
  EXPECT_EQ(ReadInteger(Number("255.6"), 0, 255, n).code, err::kDataOutOfRange);
  EXPECT_EQ(ReadInteger(Number("1E400"), 0, 255, n).code, err::kNumericDataError);
}

// Replies never take the process's decimal comma, which Qt would set.
TEST(ScpiParameters, NumbersReadAndWrittenWithoutTheLocale) {
  const test::CommaDecimalLocale comma;
  // Under a locale with a decimal point the checks below would pass even for code that follows the
  // locale, and so prove nothing.
  if (!comma.Active()) {
    QMX42R_SKIP_OR_FAIL() << "no comma-decimal locale could be set up";
  }
  const struct {
    double value;
    const char* text;
  } rows[] = {{2.5, "2.5"}, {-0.1, "-0.1"}, {1e-5, "1E-05"}, {10, "10"}, {0.001, "0.001"}, {9.91e37, "9.91E+37"}};
  // Exponents come with a capital E, a sign and at least two digits; whole numbers get no decimal
  // point, and -0.1 appears without the extra digits of its binary value.
  for (const auto& row : rows) EXPECT_EQ(FormatReal(row.value), row.text);
  double v = 0;
  EXPECT_FALSE(ReadNumber(Number("2.5"), Quantity::Volts, {-10, 10, 0}, v).Failed());
  EXPECT_EQ(v, 2.5);
  EXPECT_EQ(FormatInteger(-1234567), "-1234567");
}

TEST(ScpiBlocks, RealValuesRoundTripInEveryFormat) {
  // Each of these is exact as a 32-bit float, so narrowing loses nothing and the result can be
  // compared for equality.
  const std::vector<double> values = {0.0, -10.0, 2.5, 0.125};
  for (const int bits : {32, 64}) {
    for (const bool swapped : {false, true}) {
      SCOPED_TRACE(std::to_string(bits) + (swapped ? " swapped" : " normal"));
      const DataFormat format{bits, swapped};
      const std::string block = EncodeRealBlock(values, format);
      // Four values take 16 bytes at 32 bits and 32 bytes at 64, so the expected headers are
      // "#216" and "#232": the count of length digits, then the length.
      const std::string length = std::to_string(values.size() * static_cast<std::size_t>(bits / 8));
      std::string header(1, '#');
      header += std::to_string(length.size());
      header += length;
      ASSERT_EQ(block.substr(0, header.size()), header);
      std::vector<double> back;
      // The decoder takes the data without its header. The 16384 is the largest number of values
      // it may accept.
      EXPECT_FALSE(DecodeRealBlock(std::string_view(block).substr(header.size()), format, 16384, back).Failed());
      EXPECT_EQ(back, values);
    }
  }
  // 2.5 as a big-endian float is 40 20 00 00, little-endian 00 00 20 40.
  EXPECT_EQ(EncodeRealBlock({2.5}, {32, false}), std::string("#14\x40\x20\x00\x00", 7));
  // The length of 7, three header bytes and four of data, is needed because the data holds zero
  // bytes.
  EXPECT_EQ(EncodeRealBlock({2.5}, {32, true}), std::string("#14\x00\x00\x20\x40", 7));
  std::vector<double> out;
  // Five bytes are no whole number of 4-byte floats; the eight below are two good floats, one over
  // the limit of 1.
  EXPECT_EQ(DecodeRealBlock("abcde", {32, false}, 16384, out).code, err::kInvalidBlockData);
  EXPECT_EQ(DecodeRealBlock("abcdefgh", {32, false}, 1, out).code, err::kTooMuchData);
}

// Blocks are decoded several values at a time, the rest one at a time:
// every length, both byte orders and any bit pattern (NaNs, infinities,
// denormals among them) give what widening each float on its own gives.
TEST(ScpiBlocks, EveryFloatOfEveryLengthDecodesAsOnItsOwn) {
  // The fixed seed gives the same bit patterns on every run, so a failure can be repeated.
  std::mt19937 random(20261218);
  for (std::size_t count = 0; count <= 41; ++count) {
    std::vector<std::uint32_t> bits(count);
    for (std::uint32_t& b : bits) b = static_cast<std::uint32_t>(random());
    // Index 3 exists only from four values on; shorter blocks stay purely random.
    if (count > 3) {
      bits[1] = 0x7FC00001u;  // a quiet NaN with a payload
      bits[2] = 0x00000001u;  // the smallest denormal
      bits[3] = 0xFF800000u;  // minus infinity
    }
    for (const bool swapped : {false, true}) {
      std::string bytes;
      for (const std::uint32_t b : bits) {
        for (int k = 0; k < 4; ++k) {
          // The most significant byte goes first unless swapped: 0x7FC00001 is written 7F C0 00
          // 01, or 01 00 C0 7F when swapped.
          const int shift = swapped ? 8 * k : 24 - 8 * k;
          bytes.push_back(static_cast<char>((b >> shift) & 0xFF));
        }
      }
      std::vector<double> values;
      ASSERT_FALSE(DecodeRealBlock(bytes, {32, swapped}, 16384, values).Failed());
      // Must stop the test on a mismatch, because the loop below indexes values up to count.
      ASSERT_EQ(values.size(), count);
      for (std::size_t i = 0; i < count; ++i) {
        const double expected = static_cast<double>(std::bit_cast<float>(bits[i]));
        // Bits are compared because a NaN is unequal even to itself; this also checks its payload
        // and the sign of a zero.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(values[i]), std::bit_cast<std::uint64_t>(expected))
            << count << " values, value " << i << (swapped ? " swapped" : " normal");
      }
    }
  }
}

TEST(ScpiErrors, TextsAreOnePrintableAsciiLine) {
  EXPECT_EQ(FormatError(-222, ""), "-222,\"Data out of range\"");
  // Quotes are doubled, and each byte outside printable ASCII becomes one '?': the line feed and
  // the three bytes of the UTF-8 character make four.
  EXPECT_EQ(FormatError(-240, "say \"hi\"\n\xe3\x81\x82"), "-240,\"Hardware error;say \"\"hi\"\"????\"");
  // A long detail is cut to 160 characters, not counting the standard text and the quotes.
  EXPECT_EQ(FormatError(-240, std::string(500, 'x')).size(), std::string("-240,\"Hardware error;\"").size() + 160);
  EXPECT_EQ(FormatError(-999, ""), "-999,\"Error\"");
}

TEST(ScpiErrors, TheQueueKeepsTheOldestAndMarksTheOverflow) {
  ErrorQueue queue(3);
  EXPECT_TRUE(queue.Push(-113, ""));
  EXPECT_TRUE(queue.Push(-222, "x"));
  EXPECT_TRUE(queue.Push(-240, ""));
  // The queue is full at three, so this push overwrites the newest entry, -240, with -350. The
  // next one is dropped without adding a second marker.
  EXPECT_FALSE(queue.Push(-241, ""));
  EXPECT_FALSE(queue.Push(-100, ""));
  EXPECT_EQ(queue.Codes(), (std::vector<int>{-113, -222, -350}));
  EXPECT_EQ(queue.Pop(), "-113,\"Undefined header\"");
  // The Pop above freed a place, so new errors queue up again behind the overflow marker.
  EXPECT_TRUE(queue.Push(-101, ""));
  EXPECT_EQ(queue.PopAll(), "-222,\"Data out of range;x\",-350,\"Queue overflow\",-101,\"Invalid character\"");
  EXPECT_EQ(queue.Pop(), "0,\"No error\"");
}

TEST(ScpiStatus, TransitionFiltersAndSummaries) {
  StatusRegisters s;
  // Taking the events also clears them, so the power-on bit does not linger into the later checks.
  EXPECT_EQ(s.TakeEvents(), esr::kPowerOn);
  s.OperationEnable() = oper::kReady;
  s.NegativeTransitions() = oper::kRunning;
  s.SetOperationCondition(oper::kRunning);
  // Replaces the whole condition, so running falls as ready rises. Both end up latched as events,
  // but only ready is enabled and can raise the summary bit.
  s.SetOperationCondition(oper::kReady);
  EXPECT_EQ(s.StatusByte(false), stb::kOperationSummary);
  EXPECT_EQ(s.TakeOperationEvents(), oper::kRunning | oper::kReady);
  // Reading the events emptied them, while the condition checked next still shows the present
  // state.
  EXPECT_EQ(s.TakeOperationEvents(), 0);
  EXPECT_EQ(s.OperationCondition(), oper::kReady);

  s.SetEvent(EventBitForError(-222));
  s.EventEnable() = esr::kExecutionError;
  s.ServiceRequestEnable() = stb::kEventSummary;
  // The argument says whether errors are queued. Error -222 sets the execution error bit, its
  // enable raises the event summary, and the service request enable turns that into a request.
  EXPECT_EQ(s.StatusByte(true), stb::kErrorAvailable | stb::kEventSummary | stb::kServiceRequest);
  s.ClearEvents();
  EXPECT_EQ(s.StatusByte(false), 0);
  const struct {
    int code;
    std::uint8_t bit;
  } families[] = {{-102, esr::kCommandError}, {-241, esr::kExecutionError}, {-350, esr::kDeviceError},
                  {-410, esr::kQueryError},   {0, 0},                        {-500, 0}};
  // The hundreds pick the bit, from -1xx for command errors to -4xx for query errors; 0 and codes
  // beyond these families set none.
  for (const auto& f : families) EXPECT_EQ(EventBitForError(f.code), f.bit) << f.code;
}

}  // namespace
}  // namespace qmx::scpi
