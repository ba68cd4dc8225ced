#include "platform/library_loader.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace qmx {

#ifdef _WIN32

LibraryLoader::Module LibraryLoader::Load(const std::string& fileName) {
  return reinterpret_cast<Module>(::LoadLibraryA(fileName.c_str()));
}

void* LibraryLoader::Lookup(Module module, const char* name) {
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
