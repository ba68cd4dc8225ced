#include "platform/library_loader.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/executable_path.h"
#include "platform/wide_text.h"
#else
#include <dlfcn.h>
#endif

namespace qmx {

#ifdef _WIN32

namespace {

// A bare file name must never be found in the current working folder: a
// QMX42R.dll planted in whatever folder the tool is started from would run
// its code in the tool. Setting a DLL folder takes the current folder out of
// the search and keeps the rest of it (the program's folder, the system
// folders, then PATH). The folder set is the program's own, which is searched
// first anyway; an empty name does the same on Windows, but some loaders
// (Wine's) keep the current folder for it, so it is only the fallback.
void KeepCurrentFolderOutOfDllSearch() {
  static const bool done = [] {
    std::wstring folder;
    // The separator is added, so that a program in a drive's root names the
    // root and not the drive's current folder.
    const std::string program = ExecutableDirectory();
    if (!program.empty() && Utf8ToWide(program + "\\", folder) && ::SetDllDirectoryW(folder.c_str())) return true;
    return ::SetDllDirectoryW(L"") != 0;
  }();
  (void)done;
}

// The system's text for an error code, without its trailing line end.
std::string SystemErrorText(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
      MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<LPWSTR>(&text), 0, nullptr);
  std::string result;
  if (text != nullptr) {
    if (!WideToUtf8(std::wstring_view(text, length), result)) result.clear();
    ::LocalFree(text);
  }
  while (!result.empty() && (result.back() == '\n' || result.back() == '\r' || result.back() == ' ')) {
    result.pop_back();
  }
  const std::string number = "error " + std::to_string(static_cast<unsigned long>(code));
  return result.empty() ? number : result + " (" + number + ")";
}

}  // namespace

LibraryLoader::Module LibraryLoader::Load(const std::string& fileName, std::string* reason) {
  KeepCurrentFolderOutOfDllSearch();
  std::wstring wide;
  if (!Utf8ToWide(fileName, wide) || wide.empty()) {
    if (reason != nullptr) *reason = fileName + ": not a valid UTF-8 file name";
    return nullptr;
  }
  // A library that cannot be loaded is reported by the tool's own message,
  // not by a system error box.
  DWORD previousMode = 0;
  const bool quiet = ::SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previousMode) != 0;
  HMODULE module = ::LoadLibraryW(wide.c_str());
  const DWORD error = ::GetLastError();
  if (quiet) ::SetThreadErrorMode(previousMode, nullptr);
  if (module == nullptr && reason != nullptr) *reason = fileName + ": " + SystemErrorText(error);
  return reinterpret_cast<Module>(module);
}

void* LibraryLoader::Lookup(Module module, const char* name) {
  if (module == nullptr) return nullptr;
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(module), name));
}

void LibraryLoader::Unload(Module module) {
  if (module != nullptr) ::FreeLibrary(static_cast<HMODULE>(module));
}

#else

LibraryLoader::Module LibraryLoader::Load(const std::string& fileName, std::string* reason) {
  // RTLD_NOW: a library with unresolved symbols is refused here, not at the
  // first call into it.
  Module module = ::dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr && reason != nullptr) {
    // The loader's text names the file it could not load.
    const char* text = ::dlerror();
    *reason = text != nullptr ? text : fileName + ": the system gave no reason";
  }
  return module;
}

void* LibraryLoader::Lookup(Module module, const char* name) {
  if (module == nullptr) return nullptr;
  return ::dlsym(module, name);
}

void LibraryLoader::Unload(Module module) {
  if (module != nullptr) ::dlclose(module);
}

#endif

}  // namespace qmx
