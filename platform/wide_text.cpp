/*
 * Converts text between UTF-8 and UTF-16 through the Windows conversion calls. Both functions call
 * twice: the first call has no buffer and returns the length needed, the second fills a string
 * resized to it.
 */
#include "platform/wide_text.h"

#ifdef _WIN32

#include <windows.h>

#include <climits>

namespace qmx {

bool Utf8ToWide(std::string_view text, std::wstring& out) {
  out.clear();
  if (text.empty()) return true;
  // The system calls take the length as an int, so a larger size could not be passed on whole by
  // the cast below.
  if (text.size() > static_cast<std::size_t>(INT_MAX)) return false;
  const int length = static_cast<int>(text.size());
  const int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
  if (n <= 0) return false;
  out.resize(static_cast<std::size_t>(n));
  if (::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, out.data(), n) != n) {
    out.clear();
    return false;
  }
  return true;
}

bool WideToUtf8(std::wstring_view text, std::string& out) {
  out.clear();
  if (text.empty()) return true;
  if (text.size() > static_cast<std::size_t>(INT_MAX)) return false;
  const int length = static_cast<int>(text.size());
  const int n = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), length, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return false;
  out.resize(static_cast<std::size_t>(n));
  if (::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), length, out.data(), n, nullptr, nullptr) != n) {
    out.clear();
    return false;
  }
  return true;
}

}  // namespace qmx

#endif
