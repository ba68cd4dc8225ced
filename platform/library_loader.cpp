#include "platform/library_loader.h"

#ifdef _WIN32
#include <windows.h>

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
    std::wstring program(32768, L'\0');
    const DWORD n = ::GetModuleFileNameW(nullptr, program.data(), static_cast<DWORD>(program.size()));
    if (n > 0 && n < program.size()) {
      program.resize(n);
      const std::size_t slash = program.find_last_of(L"\\/");
      // The separator stays, so that a program in a drive's root names the
      // root and not the drive's current folder.
      if (slash != std::wstring::npos) {
        program.resize(slash + 1);
        if (::SetDllDirectoryW(program.c_str())) return true;
      }
    }
    return ::SetDllDirectoryW(L"") != 0;
  }();
  (void)done;
}

}  // namespace

LibraryLoader::Module LibraryLoader::Load(const std::string& fileName) {
  KeepCurrentFolderOutOfDllSearch();
  std::wstring wide;
  if (!Utf8ToWide(fileName, wide) || wide.empty()) return nullptr;
  // A library that cannot be loaded is reported by the tool's own message,
  // not by a system error box.
  DWORD previousMode = 0;
  const bool quiet = ::SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previousMode) != 0;
  HMODULE module = ::LoadLibraryW(wide.c_str());
  if (quiet) ::SetThreadErrorMode(previousMode, nullptr);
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

LibraryLoader::Module LibraryLoader::Load(const std::string& fileName) {
  // RTLD_NOW: a library with unresolved symbols is refused here, not at the
  // first call into it.
  return ::dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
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
