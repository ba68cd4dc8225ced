#pragma once

// Answering Windows' own file dialog from a test, as an operator does: the
// path typed into its name entry, then Open. Call these from a timer of the
// thread that opened the dialog; the dialog's modal loop runs the timer.

#ifdef _WIN32

#include <string>

namespace qmx::test {

// A window of the system (an HWND), kept opaque so that tests need not
// include <windows.h>, whose macros rename Qt's and our functions.
using SystemWindow = void*;

// The file dialog of this thread in front, or null.
SystemWindow PlatformFileDialog();

// Types `path` into the dialog's name entry and presses Open. False when it
// has no entry.
bool AnswerPlatformFileDialog(SystemWindow dialog, const std::wstring& path);

// Presses Cancel.
void CancelPlatformFileDialog(SystemWindow dialog);

}  // namespace qmx::test

#endif
