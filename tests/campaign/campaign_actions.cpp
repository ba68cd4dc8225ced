/*
 * Builds the actions of a test campaign, prints them back as C++ source, and works out what typed
 * texts and step files should mean to the tool. The factories in `act` pack their arguments into
 * the general fields of one Action, and ToCode unpacks the same fields, so the two have to change
 * together. MakeStepFile derives a file's bytes and the expected outcome of loading it from kind,
 * count and seed alone, with no clock or random source. A printed action therefore recreates the
 * same file when it is compiled and run again.
 */
#include "tests/campaign/campaign_actions.h"

#include <array>
#include <charconv>
#include <cmath>
#include <system_error>
#include <utility>

#include "core/control_ids.h"
#include "core/limits.h"

namespace qmx::campaign {

namespace act {
namespace {
// What a, b and c mean depends on the kind and is settled by the factories below. Unused fields
// keep their defaults.
Action Make(ActionKind kind, int a = 0, int b = 0, int c = 0, std::string text = {}, FileKind file = FileKind::kValues) {
  Action action;
  action.kind = kind;
  action.a = a;
  action.b = b;
  action.c = c;
  action.text = std::move(text);
  action.file = file;
  return action;
}
}  // namespace
Action Click(int id) { return Make(ActionKind::kClick, id); }
Action Select(int index) { return Make(ActionKind::kSelectEntry, index); }
Action TypeVoltage(std::string text) { return Make(ActionKind::kTypeVoltage, 0, 0, 0, std::move(text)); }
Action TypeStepTime(std::string text) { return Make(ActionKind::kTypeStepTime, 0, 0, 0, std::move(text)); }
Action File(FileKind kind, int count, int seed) { return Make(ActionKind::kFileSelect, count, seed, 0, {}, kind); }
Action About() { return Make(ActionKind::kAbout); }
Action Close() { return Make(ActionKind::kClose); }
Action Elapse(int ms) { return Make(ActionKind::kElapse, ms); }
Action Edge(int serial, bool rising) { return Make(ActionKind::kEdge, serial, rising ? 1 : 0); }
// The arguments are not stored in parameter order: code goes to a, kthCall to b, persistent to c
// and the entry point to text.
Action Fault(std::string entryPoint, int code, int kthCall, bool persistent) {
  return Make(ActionKind::kFault, code, kthCall, persistent ? 1 : 0, std::move(entryPoint));
}
Action Unplug(int serial) { return Make(ActionKind::kUnplug, serial); }
Action Plug(int serial) { return Make(ActionKind::kPlug, serial); }
}  // namespace act

namespace {

struct IdEntry {
  int id;
  const char* name;
};

// A control left out of this table is printed by IdName as its bare number, which still compiles
// as an argument of Click.
constexpr IdEntry kIdNames[] = {
    {ids::kSearch, "ids::kSearch"},
    {ids::kConnect, "ids::kConnect"},
    {ids::kDisconnect, "ids::kDisconnect"},
    {ids::kOutput, "ids::kOutput"},
    {ids::kCancelDirect, "ids::kCancelDirect"},
    {ids::kFileSelect, "ids::kFileSelect"},
    {ids::kWrite, "ids::kWrite"},
    {ids::kSetStepTime, "ids::kSetStepTime"},
    {ids::kStart, "ids::kStart"},
    {ids::kCancelProgram, "ids::kCancelProgram"},
    {ids::kModeDirect, "ids::kModeDirect"},
    {ids::kModePcStart, "ids::kModePcStart"},
    {ids::kModeTriggerRising, "ids::kModeTriggerRising"},
    {ids::kModeTriggerFalling, "ids::kModeTriggerFalling"},
    {ids::kModeStepRising, "ids::kModeStepRising"},
    {ids::kModeStepFalling, "ids::kModeStepFalling"},
};

const char* FileKindName(FileKind kind) {
  switch (kind) {
    case FileKind::kValues: return "FileKind::kValues";
    case FileKind::kOverLimit: return "FileKind::kOverLimit";
    case FileKind::kEmpty: return "FileKind::kEmpty";
    case FileKind::kInvalid: return "FileKind::kInvalid";
    case FileKind::kMissing: return "FileKind::kMissing";
    case FileKind::kCancelled: return "FileKind::kCancelled";
  }
  return "?";
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A small, well-mixed hash: file contents follow from (seed, index) alone.
std::uint64_t Mix(std::uint64_t x) {
  // Without this addition 0 would map to 0, since the shifts and multiplications leave zero as it
  // is. The arithmetic wraps modulo 2^64, which is well defined for unsigned values.
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// to_chars without a precision gives the shortest text that reads back as the same double,
// whatever the locale: 2.5 gives "2.5" and -10.0 gives "-10".
std::string Shortest(double v) {
  std::array<char, 64> buffer{};
  const auto end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), v).ptr;
  return std::string(buffer.data(), end);
}

// One value of a file in one of the spellings the reader accepts; the
// values are quarter volts, so every spelling is exact.
std::string Spelled(double v, std::uint64_t how) {
  // Exact for quarter volts: 2.25 becomes 225 and is spelled "225E-2" or "225d-2" below.
  const long hundredths = std::lround(v * 100);
  switch (how % 5) {
    case 0: return Shortest(v);
    case 1: {
      std::array<char, 64> buffer{};
      const auto end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), v, std::chars_format::fixed, 2).ptr;
      return std::string(buffer.data(), end);
    }
    case 2: return v > 0 ? "+" + Shortest(v) : Shortest(v);
    case 3: return std::to_string(hundredths) + "E-2";
    default: return std::to_string(hundredths) + "d-2";
  }
}

const char* const kSeparators[] = {"\r\n", "\n", ",", ";", "\t", " ", ", ", "\r\n\r\n", " ;\t"};
// Each of these has to be something the reader refuses, because MakeStepFile expects any file
// holding one to be rejected as a whole.
const char* const kRefusedTokens[] = {"x", "1.2.3", "--1", "\xEF\xBC\x91", "0x1"};

}  // namespace

std::string IdName(int id) {
  for (const IdEntry& e : kIdNames) {
    if (e.id == id) return e.name;
  }
  return std::to_string(id);
}

// Yields a C++ string literal that compiles back to the same bytes. Everything outside printable
// ASCII is escaped, so the printed code does not depend on the source file's encoding.
std::string Quoted(const std::string& bytes) {
  std::string out = "\"";
  for (const char ch : bytes) {
    // Where char is signed, bytes from 0x80 up would be negative and the shift below would give a
    // wrong first octal digit.
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c >= 0x7F) {
      // Octal escapes end after three digits, whatever follows.
      out += '\\';
      // Byte 0xEF gives the digits 3, 5 and 7, thus \357.
      out += static_cast<char>('0' + ((c >> 6) & 7));
      out += static_cast<char>('0' + ((c >> 3) & 7));
      out += static_cast<char>('0' + (c & 7));
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

// The inverse of the `act` factories: the result is a call that builds an equal action. A new kind
// needs a case here as well as a factory, or it prints as "?".
std::string ToCode(const Action& a) {
  switch (a.kind) {
    case ActionKind::kClick: return "act::Click(" + IdName(a.a) + ")";
    case ActionKind::kSelectEntry: return "act::Select(" + std::to_string(a.a) + ")";
    case ActionKind::kTypeVoltage: return "act::TypeVoltage(" + Quoted(a.text) + ")";
    case ActionKind::kTypeStepTime: return "act::TypeStepTime(" + Quoted(a.text) + ")";
    case ActionKind::kFileSelect:
      return std::string("act::File(") + FileKindName(a.file) + ", " + std::to_string(a.a) + ", " +
             std::to_string(a.b) + ")";
    case ActionKind::kAbout: return "act::About()";
    case ActionKind::kClose: return "act::Close()";
    case ActionKind::kElapse: return "act::Elapse(" + std::to_string(a.a) + ")";
    case ActionKind::kEdge: return "act::Edge(" + std::to_string(a.a) + (a.b != 0 ? ", true)" : ", false)");
    case ActionKind::kFault:
      // The last argument is printed only when true, so the shorter form relies on Fault's
      // `persistent` parameter having a default.
      return "act::Fault(" + Quoted(a.text) + ", " + std::to_string(a.a) + ", " + std::to_string(a.b) +
             (a.c != 0 ? ", true)" : ")");
    case ActionKind::kUnplug: return "act::Unplug(" + std::to_string(a.a) + ")";
    case ActionKind::kPlug: return "act::Plug(" + std::to_string(a.a) + ")";
  }
  return "?";
}

std::string ToCode(const SessionSetup& s) {
  // The values are positional, so they must stay in the order in which SessionSetup declares its
  // members.
  return "SessionSetup{" + Quoted(s.units) + ", " + std::to_string(s.callTimeUs) + ", " + std::to_string(s.boxOpenMs) + "}";
}

// Copies the accepted characters into `normal`, in a spelling from_chars understands, and converts
// that: "-1.5D-1" becomes "-1.5e-1" and gives -0.15. Nothing is trimmed, so a leading space or
// plus sign gives no value, and neither does an empty text.
std::optional<double> VoltageOf(const std::string& text) {
  // [-] mantissa [exponent]: the mantissa has digits and at most one point,
  // at least one digit; the exponent is E, e, D or d, an optional minus and
  // at least one digit.
  std::size_t i = 0;
  const std::size_t n = text.size();
  std::string normal;
  if (i < n && text[i] == '-') normal += text[i++];
  bool digits = false;
  bool point = false;
  for (; i < n; ++i) {
    if (IsDigit(text[i])) {
      digits = true;
    } else if (text[i] == '.' && !point) {
      point = true;
    } else {
      // A second point also ends the mantissa; "1.2.3" stops at its second point, which is then
      // refused for not being an exponent letter.
      break;
    }
    normal += text[i];
  }
  // A lone point (after the minus, if any) counts as zero.
  if (!digits && !(point && normal.size() == (normal[0] == '-' ? 2u : 1u))) return std::nullopt;
  // from_chars needs a digit: "." becomes ".0" and "-." becomes "-.0".
  if (!digits) normal += '0';
  if (i < n) {
    const char e = text[i];
    if (e != 'E' && e != 'e' && e != 'D' && e != 'd') return std::nullopt;
    // from_chars knows only e and E, so D and d are rewritten.
    normal += 'e';
    ++i;
    if (i < n && text[i] == '-') normal += text[i++];
    if (i == n) return std::nullopt;
    for (; i < n; ++i) {
      if (!IsDigit(text[i])) return std::nullopt;
      normal += text[i];
    }
  }
  double value = 0.0;
  const auto result = std::from_chars(normal.data(), normal.data() + normal.size(), value);
  // Catches what the grammar lets through but a double cannot hold, such as "1e999".
  if (result.ec != std::errc{} || result.ptr != normal.data() + normal.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

std::optional<std::uint32_t> StepTimeOf(const std::string& text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (!IsDigit(c)) return std::nullopt;
    // The cap keeps a long run of digits from overflowing: 2^40 times 10 plus 9 still fits in 64
    // bits. It lies above any 32-bit limit, so a capped value fails the range check. Leading zeros
    // do no harm: "0010" is 10.
    value = std::min<std::uint64_t>(value * 10 + static_cast<std::uint64_t>(c - '0'), 1ull << 40);
  }
  if (value < limits::kMinStepTimeMs || value > limits::kMaxStepTimeMs) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

StepFile MakeStepFile(FileKind kind, int count, int seed) {
  StepFile file;
  // Going through 32 bits first makes seed -1 into 4294967295 rather than a sign-extended 64-bit
  // number.
  const auto s = static_cast<std::uint64_t>(static_cast<std::uint32_t>(seed));
  const std::string separator = kSeparators[Mix(s) % std::size(kSeparators)];
  // The remainder 0 to 80 becomes -40 to 40 and then -10 to 10 V in quarter steps. The cast to int
  // comes before the subtraction, which would wrap in unsigned arithmetic. The factor 65599 keeps
  // neighbouring seeds from sharing inputs until that many steps apart.
  const auto valueAt = [s](std::uint64_t i) {
    return static_cast<double>(static_cast<int>(Mix(s * 65599 + i) % 81) - 40) / 4.0;
  };
  switch (kind) {
    case FileKind::kValues:
    case FileKind::kInvalid: {
      // At least one value, so that the remainders by the size below never divide by zero.
      const int n = std::max(count, 1);
      for (int i = 0; i < n; ++i) file.loaded.push_back(valueAt(static_cast<std::uint64_t>(i)));
      // Some files hold a step the unit cannot output (beyond +-10 V): the
      // tool draws it clipped and the unit refuses to store it.
      if (s % 5 == 0) file.loaded[s % file.loaded.size()] = (s % 2 == 0) ? 11.5 : -12.25;
      // The position before which the refused token goes. With 3 values and seed 7 it is 3, after
      // the last value, which is why the loop runs one past the end. For a valid file it is size +
      // 1, which the loop never reaches.
      const std::size_t bad = kind == FileKind::kInvalid ? s % (file.loaded.size() + 1) : file.loaded.size() + 1;
      for (std::size_t i = 0; i <= file.loaded.size(); ++i) {
        if (i == bad) file.bytes += std::string(kRefusedTokens[s % std::size(kRefusedTokens)]) + separator;
        if (i < file.loaded.size()) file.bytes += Spelled(file.loaded[i], Mix(s + i)) + separator;
      }
      if (kind == FileKind::kInvalid) {
        file.readable = false;
        // Cleared only after the bytes are built from it: one bad token means that nothing is
        // loaded, not even the values before it.
        file.loaded.clear();
        file.refusal = "無効なデータが含まれています。\n\n読み込みを中止しました。";
      }
      break;
    }
    case FileKind::kOverLimit: {
      // At least one value too many. All of them go into the bytes, but just the first kMaxSteps
      // are expected to load, together with a warning.
      const int n = limits::kMaxSteps + std::max(count, 1);
      file.bytes.reserve(static_cast<std::size_t>(n) * 6);
      for (int i = 0; i < n; ++i) {
        const double v = valueAt(static_cast<std::uint64_t>(i));
        if (i < limits::kMaxSteps) file.loaded.push_back(v);
        file.bytes += Shortest(v) + separator;
      }
      file.overLimitWarning = true;
      break;
    }
    case FileKind::kEmpty:
      // No bytes at all for an even seed, separators alone for an odd one; both load no steps, and
      // no refusal is set.
      file.bytes = s % 2 == 0 ? "" : " \r\n,;\t\r\n";
      break;
    case FileKind::kMissing:
      file.readable = false;
      file.refusal = "ファイルオープンエラーです。";
      break;
    // The outcome stays at StepFile's defaults; nothing is chosen, so there are no bytes and no
    // refusal text.
    case FileKind::kCancelled:
      break;
  }
  return file;
}

}  // namespace qmx::campaign
