/*
 * Makes text printable by walking it one UTF-8 sequence at a time. Utf8Sequence decodes and
 * validates, Unsafe judges the code point, and AppendEscaped writes the bytes of what is refused;
 * other sequences are copied unchanged.
 */
#include "cli/printable_text.h"

#include <cstdint>

namespace qmx::cli {

namespace {

// The length of the UTF-8 sequence at `at` and its code point; 0 when the
// bytes there are no valid sequence (overlong, a surrogate, beyond U+10FFFF,
// cut short).
std::size_t Utf8Sequence(std::string_view text, std::size_t at, std::uint32_t& code) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
  const unsigned char first = byte(0);
  std::size_t length = 0;
  std::uint32_t lowest = 0;
  if (first < 0x80) {
    code = first;
    return 1;
  } else if (first >= 0xC2 && first <= 0xDF) {
    // C0 and C1 are left out as lead bytes because they could only begin overlong forms.
    length = 2;
    code = first & 0x1Fu;
    lowest = 0x80;
  } else if (first >= 0xE0 && first <= 0xEF) {
    length = 3;
    code = first & 0x0Fu;
    // The smallest code point that needs three bytes: E0 80 AF decodes to 0x2F, which is below it
    // and so refused as overlong.
    lowest = 0x800;
  } else if (first >= 0xF0 && first <= 0xF4) {
    length = 4;
    code = first & 0x07u;
    lowest = 0x10000;
  } else {
    return 0;
  }
  // `at` must lie inside the text, or this subtraction would wrap.
  if (text.size() - at < length) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(k) & 0xC0u) != 0x80u) return 0;
    // Six bits come from each following byte: C3 A9 starts as 0x03 and becomes 0xE9.
    code = (code << 6) | (byte(k) & 0x3Fu);
  }
  if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

bool Unsafe(std::uint32_t code) {
  return code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == 0x200E || code == 0x200F ||
         (code >= 0x2028 && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
}

void AppendEscaped(std::string& out, std::string_view bytes) {
  constexpr char kHex[] = "0123456789abcdef";
  for (const char c : bytes) {
    // Where char is signed, a byte from 0x80 up would otherwise give a negative index.
    const auto b = static_cast<unsigned char>(c);
    out += "\\x";
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0x0Fu]);
  }
}

}  // namespace

std::string PrintableText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    std::uint32_t code = 0;
    const std::size_t length = Utf8Sequence(text, at, code);
    if (length == 0) {
      // One byte is consumed, so decoding resumes at the next: E2 followed by "A" gives "\xe2A".
      AppendEscaped(out, text.substr(at, 1));
      ++at;
      continue;
    }
    if (Unsafe(code)) {
      AppendEscaped(out, text.substr(at, length));
    } else {
      out.append(text, at, length);
    }
    at += length;
  }
  return out;
}

}  // namespace qmx::cli
