#include "platform/library_loader.h"

#ifdef _WIN32
#include <windows.h>

#include <vector>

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

// The machine a Windows program file is built for (IMAGE_FILE_MACHINE_I386,
// IMAGE_FILE_MACHINE_AMD64, ...), or 0 when the file is none.
WORD ImageMachine(const std::wstring& path) {
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  const auto readAt = [&](LONG offset, void* into, DWORD size) {
    DWORD read = 0;
    return ::SetFilePointer(file, offset, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER &&
           ::ReadFile(file, into, size, &read, nullptr) && read == size;
  };
  IMAGE_DOS_HEADER dos{};
  DWORD signature = 0;
  IMAGE_FILE_HEADER header{};
  const bool ok = readAt(0, &dos, sizeof dos) && dos.e_magic == IMAGE_DOS_SIGNATURE && dos.e_lfanew > 0 &&
                  readAt(dos.e_lfanew, &signature, sizeof signature) && signature == IMAGE_NT_SIGNATURE &&
                  readAt(dos.e_lfanew + static_cast<LONG>(sizeof signature), &header, sizeof header);
  ::CloseHandle(file);
  return ok ? header.Machine : 0;
}

// The file LoadLibraryW takes for `name` with the program's folder set as
// the DLL folder: as given when it names a folder, else the first found in
// the program's folder, the system folder, the Windows folder, then the
// folders on PATH. Empty when none is there.
std::wstring LibraryFileFor(const std::wstring& name) {
  const auto exists = [](const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  };
  if (name.find_first_of(L"\\/:") != std::wstring::npos) return exists(name) ? name : std::wstring();
  std::vector<std::wstring> folders;
  std::wstring program;
  if (Utf8ToWide(ExecutableDirectory(), program) && !program.empty()) folders.push_back(program);
  wchar_t buffer[MAX_PATH];
  UINT length = ::GetSystemDirectoryW(buffer, MAX_PATH);
  if (length > 0 && length < MAX_PATH) folders.emplace_back(buffer, length);
  length = ::GetWindowsDirectoryW(buffer, MAX_PATH);
  if (length > 0 && length < MAX_PATH) folders.emplace_back(buffer, length);
  const DWORD pathLength = ::GetEnvironmentVariableW(L"PATH", nullptr, 0);
  if (pathLength > 0) {
    std::wstring path(pathLength, L'\0');
    path.resize(::GetEnvironmentVariableW(L"PATH", path.data(), pathLength));
    for (std::size_t start = 0; start <= path.size();) {
      std::size_t end = path.find(L';', start);
      if (end == std::wstring::npos) end = path.size();
      if (end > start) folders.push_back(path.substr(start, end - start));
      start = end + 1;
    }
  }
  for (const std::wstring& folder : folders) {
    const std::wstring candidate = folder + L"\\" + name;
    if (exists(candidate)) return candidate;
  }
  return std::wstring();
}

// For a library the system refused as no program of its kind: when it is
// one for the other Windows architecture, which package fits it.
std::string OtherBitnessText(const std::string& fileName, const std::wstring& wideName) {
#if defined(_WIN64)
  constexpr WORD kOther = IMAGE_FILE_MACHINE_I386;
  constexpr const char* kText = " is a 32-bit library; this program is 64-bit: use the 32-bit package";
#else
  constexpr WORD kOther = IMAGE_FILE_MACHINE_AMD64;
  constexpr const char* kText = " is a 64-bit library; this program is 32-bit: use the 64-bit package";
#endif
  const std::wstring file = LibraryFileFor(wideName);
  if (file.empty() || ImageMachine(file) != kOther) return std::string();
  std::string shown;
  if (!WideToUtf8(file, shown)) shown = fileName;
  return fileName + kText + " (" + shown + ")";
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
  if (module == nullptr && reason != nullptr) {
    std::string bitness;
    if (error == ERROR_BAD_EXE_FORMAT) bitness = OtherBitnessText(fileName, wide);
    *reason = !bitness.empty() ? bitness : fileName + ": " + SystemErrorText(error);
  }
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
