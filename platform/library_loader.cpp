#include "platform/library_loader.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace qmx {

#ifdef _WIN32

namespace {

// The system's text for an error code, without its trailing line end.
std::string SystemErrorText(DWORD code) {
  char* text = nullptr;
  const DWORD length = ::FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
      MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<LPSTR>(&text), 0, nullptr);
  std::string result;
  if (length != 0 && text != nullptr) result.assign(text, length);
  if (text != nullptr) ::LocalFree(text);
  while (!result.empty() && (result.back() == '\n' || result.back() == '\r' || result.back() == ' ')) {
    result.pop_back();
  }
  const std::string number = "error " + std::to_string(static_cast<unsigned long>(code));
  return result.empty() ? number : result + " (" + number + ")";
}

}  // namespace

LibraryLoader::Module LibraryLoader::Load(const std::string& fileName, std::string* reason) {
  HMODULE module = ::LoadLibraryA(fileName.c_str());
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
