#pragma once

#include <string>

#include "device/entry_points.h"
#include "platform/library_loader.h"

namespace qmx {

// The operator's text for a missing or incomplete installation (the driver
// or the device library), whichever front end binds them.
inline constexpr const char* kInstallErrorText = "QMX-42Rがインストールできていません";

// Binds the device library: loads it by file name and looks up all sixteen
// entry points, all or nothing. `module` holds the loaded library while it is
// bound (the window keeps it in its tool state; the command line in a local).
class DeviceLibrary {
 public:
  DeviceLibrary(LibraryLoader::Module& module, EntryPointTable& table, std::string fileName);

  // True when the library is loaded and every entry point was found. A second
  // call after a successful one returns true without loading again.
  bool LoadDeviceLibrary();
  // Unloads the library if it is loaded, and forgets it and its entry points.
  void FreeDeviceLibrary();

  // After a failed LoadDeviceLibrary: why, naming the library and either the
  // system's reason or the first entry point it lacks.
  const std::string& FailureReason() const { return failureReason_; }

 private:
  LibraryLoader::Module& module_;
  EntryPointTable& table_;
  std::string fileName_;
  std::string failureReason_;
};

// Proves that the driver library is installed: loads it by file name and
// unloads it again at once; nothing of it is used. On failure `reason`
// receives which library and why.
bool ProbeDriverLibrary(const std::string& fileName, std::string& reason);

}  // namespace qmx
