#pragma once

#include <string>

namespace qmx {

// Run-time loading of a shared library. A bare file name goes through the
// platform's library search order; a name with a directory is used as is.
class LibraryLoader {
 public:
  using Module = void*;

  // Returns the module, or nullptr when the library cannot be loaded; then
  // `reason`, when given, receives the file name and the system's explanation.
  static Module Load(const std::string& fileName, std::string* reason = nullptr);
  // Returns the entry point, or nullptr when the module lacks it.
  static void* Lookup(Module module, const char* name);
  static void Unload(Module module);
};

// File names of the maker's libraries on this platform.
#ifdef _WIN32
inline constexpr const char* kDeviceLibraryFile = "QMX42R.dll";
inline constexpr const char* kDriverLibraryFile = "ftd2xx.dll";
#else
inline constexpr const char* kDeviceLibraryFile = "libQMX42R.so";
inline constexpr const char* kDriverLibraryFile = "libftd2xx.so";
#endif

}  // namespace qmx
