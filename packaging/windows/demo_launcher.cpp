// qmx42r-demo.exe: the window against the simulated units, from the
// Windows zip or installation. The window's copy in simulated-units\ is
// started there, so the simulated QMX42R.dll and ftd2xx.dll beside it are
// the ones it loads (a program's own folder is searched first), whatever a
// maker's installer put into the system folders; the installation's folder
// goes first on the copy's PATH for Qt's and the compiler's DLLs, and Qt's
// plugins are found there. The real qmx42r-tool.exe, beside this launcher,
// never sees the simulated DLLs. Arguments are passed on; the launcher waits
// for the window and ends with its exit code.
#include <windows.h>

#include <string>

namespace {

std::wstring ModuleFolder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return std::wstring();
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  return path.substr(0, path.find_last_of(L"\\/"));
}

// The command line's arguments after the program's own name, as written.
std::wstring Arguments() {
  const wchar_t* p = ::GetCommandLineW();
  bool quoted = false;
  for (; *p != L'\0'; ++p) {
    if (*p == L'"') quoted = !quoted;
    if (!quoted && (*p == L' ' || *p == L'\t')) break;
  }
  while (*p == L' ' || *p == L'\t') ++p;
  return p;
}

int Fail(const std::wstring& what) {
  const std::wstring text = what + L" (error " + std::to_wstring(::GetLastError()) + L")";
  ::MessageBoxW(nullptr, text.c_str(), L"QMX42R Tool (simulated units)", MB_OK | MB_ICONERROR);
  return 1;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  const std::wstring folder = ModuleFolder();
  if (folder.empty()) return Fail(L"The launcher cannot find its own folder.");
  const std::wstring program = folder + L"\\simulated-units\\qmx42r-tool.exe";
  if (::GetFileAttributesW(program.c_str()) == INVALID_FILE_ATTRIBUTES) {
    return Fail(L"The simulated units' program is missing: " + program);
  }
  std::wstring path = folder;
  const DWORD pathLength = ::GetEnvironmentVariableW(L"PATH", nullptr, 0);
  if (pathLength > 0) {
    std::wstring rest(pathLength, L'\0');
    rest.resize(::GetEnvironmentVariableW(L"PATH", rest.data(), pathLength));
    path += L";" + rest;
  }
  if (!::SetEnvironmentVariableW(L"PATH", path.c_str()) ||
      !::SetEnvironmentVariableW(L"QT_PLUGIN_PATH", folder.c_str())) {
    return Fail(L"The launcher cannot set the simulated units' environment.");
  }
  std::wstring commandLine = L"\"" + program + L"\"";
  const std::wstring arguments = Arguments();
  if (!arguments.empty()) commandLine += L" " + arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &process)) {
    return Fail(L"The simulated units' program could not be started: " + program);
  }
  ::CloseHandle(process.hThread);
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 1;
  ::GetExitCodeProcess(process.hProcess, &code);
  ::CloseHandle(process.hProcess);
  return static_cast<int>(code);
}
