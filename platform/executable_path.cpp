/*
 * Asks the system for the running program's path, doubling the buffer until the answer fits, then
 * cuts off the file name; an empty string means failure.
 */
#include "platform/executable_path.h"

#include <vector>

#ifdef _WIN32
#include <windows.h>

#include <string_view>

#include "platform/wide_text.h"
#else
#include <unistd.h>
#endif

namespace qmx {

#ifdef _WIN32

std::string ExecutableDirectory() {
  std::vector<wchar_t> path(MAX_PATH);
  while (true) {
    const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return std::string();
    // A cut-off path returns the full buffer size: with 260, a length of 259 is whole, 260 means
    // retry with 520.
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    if (path.size() >= 32768) return std::string();  // longer than any Windows path
    path.resize(path.size() * 2);
  }
  const std::wstring_view file(path.data(), path.size());
  const auto slash = file.find_last_of(L"\\/");
  if (slash == std::wstring_view::npos) return std::string();
  std::string folder;
  // For C:\a.exe this leaves "C:", so a caller must add the separator to name the root.
  if (!WideToUtf8(file.substr(0, slash), folder)) return std::string();
  return folder;
}

#else

std::string ExecutableDirectory() {
  // /proc/self/exe names the executable itself, links resolved, whatever
  // the program was started as.
  std::vector<char> path(4096);
  while (true) {
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
    if (length <= 0) return std::string();
    // readlink truncates silently, so a completely filled buffer counts as cut off.
    if (static_cast<std::size_t>(length) < path.size()) {
      path.resize(static_cast<std::size_t>(length));
      break;
    }
    if (path.size() >= (1u << 20)) return std::string();
    path.resize(path.size() * 2);
  }
  const std::string file(path.begin(), path.end());
  const auto slash = file.find_last_of('/');
  if (slash == std::string::npos) return std::string();
  // "/tool" gives "/", since an empty result would read as failure; "/opt/tool" gives "/opt".
  return file.substr(0, slash == 0 ? 1 : slash);
}

#endif

}  // namespace qmx
