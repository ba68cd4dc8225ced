// The numeric text rules against references written apart from them.
//
// Each grammar is checked by a small recogniser of its own here, and every
// value by glibc's strtod_l under the "C" locale, which rounds correctly and
// which the rules themselves never use. The whole input is the text; the
// integer and scale code of FixedPointText and the byte of the counting
// helpers are taken from its first bytes.
#include <locale.h>
#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "input/numeric_text.h"

namespace {

locale_t g_c = nullptr;

[[noreturn]] void Mismatch(const char* what, std::string_view text, const std::string& detail = std::string()) {
  std::string shown;
  for (unsigned char c : text.substr(0, 200)) {
    if (c >= 0x20 && c < 0x7F) {
      shown.push_back(static_cast<char>(c));
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      shown += hex;
    }
  }
  std::fprintf(stderr, "\nMODEL MISMATCH: %s for [%s]%s (%zu bytes) %s\n", what, shown.c_str(),
               text.size() > 200 ? "..." : "", text.size(), detail.c_str());
  std::abort();
}

std::string Bits(double v) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%a", v);
  return buffer;
}

bool SameDouble(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool Digit(char c) { return c >= '0' && c <= '9'; }

// A cursor over the text for the recognisers.
struct Scan {
  std::string_view t;
  std::size_t i = 0;
  bool End() const { return i == t.size(); }
  bool Take(char c) {
    if (!End() && t[i] == c) {
      ++i;
      return true;
    }
    return false;
  }
  bool TakeOneOf(std::string_view set) {
    if (!End() && set.find(t[i]) != std::string_view::npos) {
      ++i;
      return true;
    }
    return false;
  }
  std::size_t Digits() {
    const std::size_t from = i;
    while (!End() && Digit(t[i])) ++i;
    return i - from;
  }
};

// strtod_l on a text already known to be a number in the form strtod reads;
// true and the value when it is finite.
bool ReferenceValue(std::string text, double& value) {
  for (char& c : text) {
    if (c == 'D' || c == 'd') c = 'e';
  }
  errno = 0;
  char* end = nullptr;
  const double v = strtod_l(text.c_str(), &end, g_c);
  if (end != text.c_str() + text.size()) Mismatch("reference strtod_l stopped early", text);
  if (std::isinf(v)) return false;
  value = v;
  return true;
}

// ParseDoubleText: blanks, an optional sign, digits with at most one point
// and at least one digit, an optional exponent (E e D d, optional sign,
// digits); finite; the empty text is 0.
bool ReferenceDouble(std::string_view text, double& value) {
  if (text.empty()) {
    value = 0.0;
    return true;
  }
  Scan s{text};
  while (s.TakeOneOf(" \t\n\v\f\r")) {
  }
  s.TakeOneOf("+-");
  std::size_t digits = s.Digits();
  if (s.Take('.')) digits += s.Digits();
  if (digits == 0) return false;
  if (s.TakeOneOf("EeDd")) {
    s.TakeOneOf("+-");
    if (s.Digits() == 0) return false;
  }
  if (!s.End()) return false;
  return ReferenceValue(std::string(text), value);
}

// ParseVoltageText: an optional minus; digits with at most one point, the
// point allowed first, last or alone; then optionally one of E e D d, an
// optional minus and digits. Written out to what strtod reads: a lone point
// is 0.
bool ReferenceVoltage(std::string_view text, double& value) {
  Scan s{text};
  const bool minus = s.Take('-');
  const std::size_t intDigits = s.Digits();
  const bool point = s.Take('.');
  const std::size_t fracDigits = point ? s.Digits() : 0;
  if (intDigits + fracDigits == 0 && !point) return false;
  std::string canonical = minus ? "-" : "";
  canonical += intDigits > 0 ? std::string(text.substr(minus ? 1 : 0, intDigits)) : "0";
  if (point) canonical += "." + (fracDigits > 0 ? std::string(text.substr(s.i - fracDigits, fracDigits)) : "0");
  if (s.TakeOneOf("EeDd")) {
    const std::size_t from = s.i;
    s.Take('-');
    if (s.Digits() == 0) return false;
    canonical += "e" + std::string(text.substr(from, s.i - from));
  }
  if (!s.End()) return false;
  return ReferenceValue(canonical, value);
}

// Digits only, at least one; the value below 2^32 - 1.
bool ReferenceUnsigned(std::string_view text, std::uint32_t& value) {
  if (text.empty() || !std::all_of(text.begin(), text.end(), Digit)) return false;
  const std::size_t first = std::min(text.find_first_not_of('0'), text.size());
  const std::string_view significant = text.substr(first);
  if (significant.size() > 10) return false;
  std::uint64_t v = 0;
  for (char c : significant) v = v * 10 + static_cast<std::uint64_t>(c - '0');
  if (v >= 0xFFFFFFFFull) return false;
  value = static_cast<std::uint32_t>(v);
  return true;
}

// IsNumberText: digits; with allowMinus one leading minus; with allowPoint a
// point followed by digits after the leading digits.
bool ReferenceNumber(std::string_view text, bool allowMinus, bool allowPoint) {
  Scan s{text};
  if (allowMinus) s.Take('-');
  if (s.Digits() == 0) return false;
  if (allowPoint && s.Take('.') && s.Digits() == 0) return false;
  return s.End();
}

std::string ReferenceNormalized(std::string text) {
  if (!text.empty() && text.back() == '.') text += "0";
  if (!text.empty() && text[0] == '.') return "0" + text;
  if (text.size() >= 2 && text[0] == '-' && text[1] == '.') return "-0" + text.substr(1);
  return text;
}

// FixedPointText: the value counted in units (code 2) or thousandths
// (code 3), without trailing zeros of the decimals.
bool ReferenceFixedPoint(std::int64_t value, std::int32_t code, std::string& text) {
  if (code == -1) {
    text.clear();
    return false;
  }
  const std::uint64_t magnitude =
      value < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  if (code == 2) {
    text = std::to_string(value);
    return true;
  }
  if (code != 3) {
    text = std::to_string(magnitude);
    return false;
  }
  text = (value < 0 ? "-" : "") + std::to_string(magnitude / 1000);
  unsigned fraction = static_cast<unsigned>(magnitude % 1000);
  if (fraction != 0) {
    char digits[4];
    std::snprintf(digits, sizeof digits, "%03u", fraction);
    std::string decimals = digits;
    while (decimals.back() == '0') decimals.pop_back();
    text += "." + decimals;
  }
  return true;
}

void CheckConversions(std::string_view text) {
  double got = 0.0;
  double want = 0.0;
  bool ok = qmx::ParseDoubleText(text, got);
  bool expected = ReferenceDouble(text, want);
  if (ok != expected) Mismatch("ParseDoubleText result", text, std::to_string(ok));
  if (ok && !SameDouble(got, want)) Mismatch("ParseDoubleText value", text, Bits(got) + " expected " + Bits(want));

  ok = qmx::ParseVoltageText(text, got);
  expected = ReferenceVoltage(text, want);
  if (ok != expected) Mismatch("ParseVoltageText result", text, std::to_string(ok));
  if (ok && !SameDouble(got, want)) Mismatch("ParseVoltageText value", text, Bits(got) + " expected " + Bits(want));

  std::uint32_t got32 = 0;
  std::uint32_t want32 = 0;
  ok = qmx::ParseStepTimeText(text, got32);
  expected = ReferenceUnsigned(text, want32);
  if (ok != expected) Mismatch("ParseStepTimeText result", text, std::to_string(ok));
  if (ok && got32 != want32) Mismatch("ParseStepTimeText value", text, std::to_string(got32));

  // ParseUnsignedText alone: the same rule (it refuses non-digits too).
  ok = qmx::ParseUnsignedText(text, got32);
  if (ok != expected) Mismatch("ParseUnsignedText result", text, std::to_string(ok));
  if (ok && got32 != want32) Mismatch("ParseUnsignedText value", text, std::to_string(got32));
}

void CheckHelpers(std::string_view text, char c) {
  for (const bool minus : {false, true}) {
    for (const bool point : {false, true}) {
      if (qmx::IsNumberText(text, minus, point) != ReferenceNumber(text, minus, point)) {
        Mismatch("IsNumberText", text, "minus " + std::to_string(minus) + " point " + std::to_string(point));
      }
      const bool all = std::all_of(text.begin(), text.end(),
                                   [&](char b) { return Digit(b) || (minus && b == '-') || (point && b == '.'); });
      if (qmx::IsAllNumberChars(text, minus, point) != all) Mismatch("IsAllNumberChars", text);
    }
  }

  std::string normalized(text);
  qmx::NormalizePointText(normalized);
  if (normalized != ReferenceNormalized(std::string(text))) Mismatch("NormalizePointText", text, normalized);

  if (qmx::CountChar(text, c) != static_cast<int>(std::count(text.begin(), text.end(), c))) {
    Mismatch("CountChar", text);
  }
  int first = -2;
  const bool found = qmx::FindFirstChar(text, c, first);
  int wantFirst = -1;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == c) {
      wantFirst = static_cast<int>(i);
      break;
    }
  }
  if (found != (wantFirst >= 0) || first != wantFirst) Mismatch("FindFirstChar", text, std::to_string(first));
  int after = -2;
  const bool foundLast = qmx::CountCharsAfterLast(text, c, after);
  int wantAfter = -1;
  for (std::size_t i = text.size(); i-- > 0;) {
    if (text[i] == c) {
      wantAfter = static_cast<int>(text.size() - 1 - i);
      break;
    }
  }
  if (foundLast != (wantAfter >= 0) || after != wantAfter) Mismatch("CountCharsAfterLast", text, std::to_string(after));
}

void CheckIntegerText(const std::uint8_t* data, std::size_t size) {
  std::uint8_t raw[12] = {};
  std::memcpy(raw, data, std::min<std::size_t>(size, sizeof raw));
  std::int64_t value = 0;
  std::memcpy(&value, raw, sizeof value);
  // Small values are where the zero padding of the decimals happens: reach
  // them often.
  if (raw[8] & 1) value %= 100000;
  std::int32_t any = 0;
  std::memcpy(&any, raw + 8, sizeof any);
  const std::int32_t codes[4] = {-1, 2, 3, any};
  const std::int32_t code = codes[raw[9] & 3];

  std::string got = "stale";
  std::string want;
  const bool ok = qmx::FixedPointText(value, code, got);
  const bool expected = ReferenceFixedPoint(value, code, want);
  if (ok != expected || got != want) {
    Mismatch("FixedPointText", std::to_string(value), "code " + std::to_string(code) + ": [" + got + "] expected [" +
                                                           want + "]");
  }
  std::string text;
  if (!qmx::Int64ToText(value, text) || text != std::to_string(value)) Mismatch("Int64ToText", std::to_string(value));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_c = newlocale(LC_ALL_MASK, "C", nullptr);
  if (g_c == nullptr) {
    std::perror("newlocale");
    std::abort();
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  CheckConversions(text);
  for (const char c : {'-', '.', 'E', size > 0 ? text[0] : 'x'}) CheckHelpers(text, c);
  CheckIntegerText(data, size);
  return 0;
}
