#include "device/device_library.h"

#include <utility>

#include "platform/library_loader.h"

namespace qmx {

DeviceLibrary::DeviceLibrary(ToolState& state, EntryPointTable& table, std::string fileName)
    : state_(state), table_(table), fileName_(std::move(fileName)) {}

namespace {

template <typename Fn>
bool Bind(LibraryLoader::Module module, const char* name, Fn& slot) {
  slot = reinterpret_cast<Fn>(LibraryLoader::Lookup(module, name));
  return slot != nullptr;
}

}  // namespace

bool DeviceLibrary::LoadDeviceLibrary() {
  if (state_.libraryModule != nullptr) return true;

  LibraryLoader::Module module = LibraryLoader::Load(fileName_);
  state_.libraryModule = module;
  if (module == nullptr) return false;

  // Every name is looked up, found or not, in the library's documented order.
  bool all = true;
  all &= Bind(module, "QMX42R_GetNumberOfDevices", table_.GetNumberOfDevices);
  all &= Bind(module, "QMX42R_GetSerialNumber", table_.GetSerialNumber);
  all &= Bind(module, "QMX42R_Open", table_.Open);
  all &= Bind(module, "QMX42R_OpenBySerialNumber", table_.OpenBySerialNumber);
  all &= Bind(module, "QMX42R_Close", table_.Close);
  all &= Bind(module, "QMX42R_GetStatus", table_.GetStatus);
  all &= Bind(module, "QMX42R_GetOutputMode", table_.GetOutputMode);
  all &= Bind(module, "QMX42R_SetOutputMode", table_.SetOutputMode);
  all &= Bind(module, "QMX42R_DirectOutput", table_.DirectOutput);
  all &= Bind(module, "QMX42R_GetStepTime", table_.GetStepTime);
  all &= Bind(module, "QMX42R_SetStepTime", table_.SetStepTime);
  all &= Bind(module, "QMX42R_GetStepCount", table_.GetStepCount);
  all &= Bind(module, "QMX42R_WriteStepMemory", table_.WriteStepMemory);
  all &= Bind(module, "QMX42R_ReadStepCounter", table_.ReadStepCounter);
  all &= Bind(module, "QMX42R_Start", table_.Start);
  all &= Bind(module, "QMX42R_Cancel", table_.Cancel);

  if (!all) {
    LibraryLoader::Unload(module);
    state_.libraryModule = nullptr;
    // No pointer into the unloaded library may survive.
    table_ = EntryPointTable{};
    return false;
  }
  return true;
}

void DeviceLibrary::FreeDeviceLibrary() {
  if (state_.libraryModule == nullptr) return;
  LibraryLoader::Unload(state_.libraryModule);
  // Forget the module so that a second call cannot unload it twice.
  state_.libraryModule = nullptr;
  table_ = EntryPointTable{};
}

}  // namespace qmx
