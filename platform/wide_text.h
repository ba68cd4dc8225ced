#pragma once

#ifdef _WIN32

#include <string>
#include <string_view>

namespace qmx {

// The tool keeps text as UTF-8; the Windows system calls take UTF-16. False
// (and `out` emptied) for bytes that are not valid UTF-8 or UTF-16, so that a
// damaged name never reaches the system as some other name.
bool Utf8ToWide(std::string_view text, std::wstring& out);
bool WideToUtf8(std::wstring_view text, std::string& out);

}  // namespace qmx

#endif
