#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "scpi/scpi_error.h"

namespace qmx::scpi {

enum class ParameterKind { Numeric, Character, String, Block };

// One program data element of a program message unit.
struct Parameter {
  ParameterKind kind = ParameterKind::Character;
  // Numeric: the number as written, blanks left out ("-1.5E-3"); Character:
  // the mnemonic in capitals; String: the text with doubled quotes undone.
  std::string text;
  // Numeric: the suffix in capitals ("MV"), empty for none.
  std::string suffix;
  // Block: its bytes, inside the message being parsed.
  std::string_view block;
};

// One program message unit: a command or query header and its parameters.
struct ProgramUnit {
  bool common = false;  // *IDN? and the like
  bool absolute = false;  // the header began with ':'
  bool query = false;
  std::vector<std::string> mnemonics;  // in capitals, numeric suffixes kept
  std::vector<Parameter> parameters;
  // A long run of plain numbers (no suffix, no MIN or MAX, each a finite
  // value by the tool's decimal rules) comes here, converted, instead of in
  // `parameters`: a list of thousands of steps is read in one pass. See
  // kNumberListMin.
  std::vector<double> numbers;

  std::size_t ParameterCount() const { return parameters.size() + numbers.size(); }
};

// Splits a program message (without its terminator) into its units, one at
// a time, so that each runs before the next is read. A malformed unit gives
// its error, and reading goes on after the next ';' that is not inside a
// string or a block, so that one bad command does not swallow the others.
class ProgramParser {
 public:
  enum class Step { Unit, Failed, End };

  explicit ProgramParser(std::string_view message) : text_(message) {}

  // Unit: `unit` holds the next unit. Failed: `error` says why; `unit.query`
  // tells whether its header was read and ended in '?'. End: nothing is left.
  Step Next(ProgramUnit& unit, Error& error);

 private:
  bool AtEnd() const { return pos_ >= text_.size(); }
  char Peek() const { return text_[pos_]; }
  void SkipBlanks();
  bool ReadMnemonic(std::string& mnemonic, Error& error);
  bool ReadHeader(ProgramUnit& unit, Error& error);
  bool ReadParameter(Parameter& parameter, Error& error);
  bool ReadNumber(Parameter& parameter, Error& error);
  bool ReadString(Parameter& parameter, Error& error);
  bool ReadBlock(Parameter& parameter, Error& error);
  // The parameters as `numbers`, when they are kNumberListMin or more plain
  // numbers and nothing else; otherwise false, with nothing read, and the
  // general reading decides (and gives any error).
  bool ReadNumberList(std::vector<double>& numbers);
  // After an error: past the next ';' that ends the unit.
  void SkipUnit();

  std::string_view text_;
  std::size_t pos_ = 0;
};

// A unit with more parameters than this is refused (-223): no command takes
// more than a full step list, and a message of tiny parameters should not
// cost more memory than its own size several times over.
inline constexpr std::size_t kMaxParameters = 16384;

// Units with at least this many parameters, all plain numbers, carry them in
// ProgramUnit::numbers. No command but a list takes more than two
// parameters, and every other command counts its parameters first
// (ExpectParameters counts both kinds), so only the list commands meet them.
inline constexpr std::size_t kNumberListMin = 16;

// Mnemonics longer than this are refused (-112), as IEEE 488.2 asks.
inline constexpr std::size_t kMaxMnemonicLength = 12;

}  // namespace qmx::scpi
