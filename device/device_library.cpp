/*
 * Loads the device library by file name and fills the caller's entry point table from it; a
 * separate function tests whether the driver library loads. The module handle and the table are
 * held by reference, so their owner sees the changes made here and must outlive the object. A load
 * that lacks one name is undone as a whole, leaving a null module and an empty table. After a load
 * attempt, a non-null module therefore means a complete table, and both loading and freeing test
 * it first.
 */
#include "device/device_library.h"

#include <utility>

namespace qmx {

DeviceLibrary::DeviceLibrary(LibraryLoader::Module& module, EntryPointTable& table, std::string fileName)
    : module_(module), table_(table), fileName_(std::move(fileName)) {}

namespace {

// Stores one export's address in its table slot, or null when the lookup finds nothing. Only the
// first failure writes firstMissing, so later absent names do not replace it.
template <typename Fn>
bool Bind(LibraryLoader::Module module, const char* name, Fn& slot, const char*& firstMissing) {
  slot = reinterpret_cast<Fn>(LibraryLoader::Lookup(module, name));
  if (slot == nullptr && firstMissing == nullptr) firstMissing = name;
  return slot != nullptr;
}

}  // namespace

bool DeviceLibrary::LoadDeviceLibrary() {
  if (module_ != nullptr) return true;

  std::string reason;
  LibraryLoader::Module module = LibraryLoader::Load(fileName_, &reason);
  module_ = module;
  if (module == nullptr) {
    failureReason_ = reason;
    return false;
  }

  // Every name is looked up, found or not, in the library's documented order.
  const char* missing = nullptr;
  bool all = true;
  // The &= operator still calls Bind when all is already false; a chain of && would stop at the
  // first absent name.
  all &= Bind(module, entry_names::kGetNumberOfDevices, table_.GetNumberOfDevices, missing);
  all &= Bind(module, entry_names::kGetSerialNumber, table_.GetSerialNumber, missing);
  all &= Bind(module, entry_names::kOpen, table_.Open, missing);
  all &= Bind(module, entry_names::kOpenBySerialNumber, table_.OpenBySerialNumber, missing);
  all &= Bind(module, entry_names::kClose, table_.Close, missing);
  all &= Bind(module, entry_names::kGetStatus, table_.GetStatus, missing);
  all &= Bind(module, entry_names::kGetOutputMode, table_.GetOutputMode, missing);
  all &= Bind(module, entry_names::kSetOutputMode, table_.SetOutputMode, missing);
  all &= Bind(module, entry_names::kDirectOutput, table_.DirectOutput, missing);
  all &= Bind(module, entry_names::kGetStepTime, table_.GetStepTime, missing);
  all &= Bind(module, entry_names::kSetStepTime, table_.SetStepTime, missing);
  all &= Bind(module, entry_names::kGetStepCount, table_.GetStepCount, missing);
  all &= Bind(module, entry_names::kWriteStepMemory, table_.WriteStepMemory, missing);
  all &= Bind(module, entry_names::kReadStepCounter, table_.ReadStepCounter, missing);
  all &= Bind(module, entry_names::kStart, table_.Start, missing);
  all &= Bind(module, entry_names::kCancel, table_.Cancel, missing);

  if (!all) {
    LibraryLoader::Unload(module);
    module_ = nullptr;
    // No pointer into the unloaded library may survive.
    table_ = EntryPointTable{};
    // missing is non-null here: all turns false only through a failed Bind, and the first of those
    // recorded its name.
    failureReason_ = fileName_ + ": the entry point " + missing + " is missing";
    return false;
  }
  failureReason_.clear();
  return true;
}

void DeviceLibrary::FreeDeviceLibrary() {
  if (module_ == nullptr) return;
  LibraryLoader::Unload(module_);
  // Forget the module so that a second call cannot unload it twice.
  module_ = nullptr;
  table_ = EntryPointTable{};
}

bool ProbeDriverLibrary(const std::string& fileName, std::string& reason) {
  LibraryLoader::Module driver = LibraryLoader::Load(fileName, &reason);
  if (driver == nullptr) return false;
  LibraryLoader::Unload(driver);
  return true;
}

}  // namespace qmx
