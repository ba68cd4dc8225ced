#include "platform/library_loader.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace qmx {

#ifdef _WIN32

namespace {

// UTF-16 from the system as the tool's UTF-8.
std::string Utf8Text(const wchar_t* text, int length) {
  if (length <= 0) return std::string();
  const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return std::string();
  std::string result(static_cast<std::size_t>(bytes), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, length, result.data(), bytes, nullptr, nullptr);
  return result;
}

// The system's text for an error code, without its trailing line end.
std::string SystemErrorText(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
      MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<LPWSTR>(&text), 0, nullptr);
  std::string result = text != nullptr ? Utf8Text(text, static_cast<int>(length)) : std::string();
  if (text != nullptr) ::LocalFree(text);
  while (!result.empty() && (result.back() == '\n' || result.back() == '\r' || result.back() == ' ')) {
    result.pop_back();
  }
  const std::string number = "error " + std::to_string(static_cast<unsigned long>(code));
  return result.empty() ? number : result + " (" + number + ")";
}

// The tool's texts are UTF-8; the system takes file names as UTF-16.
std::wstring WideText(const std::string& text) {
  if (text.empty()) return std::wstring();
  const int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0);
  if (length <= 0) return std::wstring();
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), wide.data(),
                        length);
  return wide;
}

}  // namespace

LibraryLoader::Module LibraryLoader::Load(const std::string& fileName, std::string* reason) {
  const std::wstring wide = WideText(fileName);
  if (wide.empty()) {
    if (reason != nullptr) *reason = fileName + ": not a valid UTF-8 file name";
    return nullptr;
  }
  HMODULE module = ::LoadLibraryW(wide.c_str());
  if (module == nullptr && reason != nullptr) *reason = fileName + ": " + SystemErrorText(::GetLastError());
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
