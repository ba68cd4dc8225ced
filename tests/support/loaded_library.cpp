/*
 * Asks the system's loader which libraries are in this process, and compares paths by the file
 * they reach. The queries leave the loader's reference counts as they found them. Failed lookups
 * and conversions come back as false or an empty value.
 */
#include "tests/support/loaded_library.h"

#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <windows.h>

#include "platform/wide_text.h"
#else
#include <dlfcn.h>
#include <link.h>
#endif

namespace qmx::test {

#ifdef _WIN32

namespace {

HMODULE FindModule(const std::string& name) {
  std::wstring wide;
  if (!Utf8ToWide(name, wide) || wide.empty()) return nullptr;
  // GetModuleHandle takes no reference.
  return ::GetModuleHandleW(wide.c_str());
}

}  // namespace

bool IsLibraryLoaded(const std::string& path) { return FindModule(path) != nullptr; }

std::string LoadedLibraryPath(const std::string& fileName) {
  HMODULE module = FindModule(fileName);
  if (module == nullptr) return {};
  // Room for the longest Windows path, 32767 characters, and its terminator.
  std::wstring path(32768, L'\0');
  const DWORD n = ::GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
  // A result equal to the buffer size means the path was cut off, so it counts as a failure.
  if (n == 0 || n >= path.size()) return {};
  path.resize(n);
  std::string utf8;
  return WideToUtf8(path, utf8) ? utf8 : std::string();
}

std::filesystem::path FromUtf8(const std::string& text) {
  std::wstring wide;
  return Utf8ToWide(text, wide) ? std::filesystem::path(wide) : std::filesystem::path();
}

#else

bool IsLibraryLoaded(const std::string& path) {
  // With RTLD_NOLOAD the result is null unless the library is already in the process.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  ::dlclose(handle);  // drop the reference RTLD_NOLOAD just took
  return true;
}

std::string LoadedLibraryPath(const std::string& fileName) {
  void* handle = ::dlopen(fileName.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return {};
  std::string path;
  link_map* map = nullptr;
  // The name belongs to the loader's link map, so it is copied before dlclose gives the handle
  // back.
  if (::dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr && map->l_name != nullptr) path = map->l_name;
  ::dlclose(handle);
  return path;
}

std::filesystem::path FromUtf8(const std::string& text) { return std::filesystem::path(text); }

#endif

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  // The error_code overload reports a missing file through error instead of throwing, which then
  // gives false.
  const bool same = std::filesystem::equivalent(FromUtf8(a), FromUtf8(b), error);
  return !error && same;
}

}  // namespace qmx::test
