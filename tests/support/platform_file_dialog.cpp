#include "tests/support/platform_file_dialog.h"

#include <windows.h>

namespace qmx::test {

namespace {

BOOL CALLBACK FindVisibleDialog(HWND window, LPARAM found) {
  wchar_t name[16] = {};
  ::GetClassNameW(window, name, 16);
  if (::IsWindowVisible(window) && std::wstring(name) == L"#32770") {
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
  }
  return TRUE;
}

void Press(HWND dialog, int button) {
  ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                 reinterpret_cast<LPARAM>(::GetDlgItem(dialog, button)));
}

}  // namespace

SystemWindow PlatformFileDialog() {
  HWND dialog = nullptr;
  ::EnumThreadWindows(::GetCurrentThreadId(), FindVisibleDialog, reinterpret_cast<LPARAM>(&dialog));
  return dialog;
}

bool AnswerPlatformFileDialog(SystemWindow window, const std::wstring& path) {
  const auto dialog = static_cast<HWND>(window);
  // The name box of the common file dialogs (cmb13, or edt1 in the older
  // ones); failing those, the control with the keyboard focus, where the
  // dialog puts it when it opens.
  HWND entry = ::GetDlgItem(dialog, 0x47C);
  if (entry == nullptr) entry = ::GetDlgItem(dialog, 0x480);
  if (entry == nullptr) {
    HWND focus = ::GetFocus();
    if (focus != nullptr && ::IsChild(dialog, focus)) entry = focus;
  }
  if (entry == nullptr) return false;
  ::SendMessageW(entry, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()));
  Press(dialog, IDOK);
  return true;
}

void CancelPlatformFileDialog(SystemWindow dialog) { Press(static_cast<HWND>(dialog), IDCANCEL); }

}  // namespace qmx::test
