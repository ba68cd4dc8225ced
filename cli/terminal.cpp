/*
 * Holds a Windows and a POSIX version of the same three functions; _WIN32 selects which set is
 * compiled, so a change to one usually needs its counterpart.
 */
#include "cli/terminal.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace qmx::cli {

#ifdef _WIN32

bool IsTerminal(std::FILE* stream) { return ::_isatty(::_fileno(stream)) != 0; }

int TerminalColumns(std::FILE* stream, int fallback) {
  const HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream)));
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (handle == INVALID_HANDLE_VALUE || !::GetConsoleScreenBufferInfo(handle, &info)) return fallback;
  // Both edges are inclusive: Left 0 and Right 119 are 120 columns.
  const int columns = info.srWindow.Right - info.srWindow.Left + 1;
  return columns > 0 ? columns : fallback;
}

void PrepareConsole() {
  ::SetConsoleOutputCP(CP_UTF8);
}

#else

bool IsTerminal(std::FILE* stream) { return ::isatty(::fileno(stream)) == 1; }

int TerminalColumns(std::FILE* stream, int fallback) {
  struct winsize size {};
  // The call can succeed and still report 0 columns, when the size is not known.
  if (::ioctl(::fileno(stream), TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return fallback;
  return size.ws_col;
}

void PrepareConsole() {}

#endif

}  // namespace qmx::cli
